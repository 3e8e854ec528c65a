// wardenix-inspect: diagnostics for administrators.
//   wardenix-inspect packet FILE          loads FILE as a data packet and prints it as JSON
//   wardenix-inspect config [DIR] [--json] what the watchdog reads from DIR's rez.ini
//   wardenix-inspect service NAME [--json] the state the database check sees
//   wardenix-inspect call METHOD [ARG...]  a remote method through the typed proxy
//   wardenix-inspect methods               the server's method list
//   wardenix-inspect probe [HOST [PORT]]   the watchdog's connect and probe, once
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <filesystem>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/inspect/call_command.h"
#include "app/inspect/config_report.h"
#include "app/inspect/json_writer.h"
#include "app/inspect/packet_file.h"
#include "app/inspect/packet_report.h"
#include "app/inspect/probe_command.h"
#include "app/inspect/service_report.h"
#include "dataset/packet_budget.h"
#include "sysops/host_info.h"
#include "sysops/service_state.h"
#include "wire/tcp_socket.h"

namespace {

// Printed to standard error after the one-line reason of every usage error found in this file. It
// repeats the command lines at the head of kHelp, so a new command or option has to go into both
// texts.
constexpr const char* kUsage =
    "usage: wardenix-inspect packet FILE\n"
    "       wardenix-inspect config [DIR] [--json]\n"
    "       wardenix-inspect service NAME [--json]\n"
    "       wardenix-inspect call [--host H] [--port P] [--deadline MS] METHOD [ARG...]\n"
    "       wardenix-inspect call --list\n"
    "       wardenix-inspect methods [--host H] [--port P] [--deadline MS] [--json]\n"
    "       wardenix-inspect probe [HOST [PORT]] [--warn MS] [--deadline MS] [--json]\n"
    "       wardenix-inspect --help | --version\n";

// Printed to standard output only for a lone --help or -h, with exit status 0. The exit statuses
// it lists are the ones main and the run_ functions return, so a change to either side needs the
// other. The note on systemd units is compiled in only when _WIN32 is not defined.
constexpr const char* kHelp =
    "usage: wardenix-inspect packet FILE\n"
    "       wardenix-inspect config [DIR] [--json]\n"
    "       wardenix-inspect service NAME [--json]\n"
    "       wardenix-inspect call [--host H] [--port P] [--deadline MS] METHOD [ARG...]\n"
    "       wardenix-inspect call --list\n"
    "       wardenix-inspect methods [--host H] [--port P] [--deadline MS] [--json]\n"
    "       wardenix-inspect probe [HOST [PORT]] [--warn MS] [--deadline MS] [--json]\n"
    "\n"
    "packet FILE\n"
    "Loads FILE as a data packet (binary or XML) the way the watchdog's client\n"
    "dataset loads an answer, and prints one JSON object: columns, rows, dataset\n"
    "options and table options, or the error that rejects the packet.\n"
    "\n"
    "FILE must be a regular file of at most 32 MiB (33554432 bytes), the largest\n"
    "packet the dataset reads. Only as much of it is read as the packet's own\n"
    "header, counts and lengths take; bytes after the packet are not read.\n"
    "\n"
    "Exit status: 0 the packet is accepted, 1 it is rejected, 2 a usage error or\n"
    "a file that cannot be read, is not a regular file or is too large.\n"
    "\n"
    "config [DIR] [--json]\n"
    "Reads DIR/rez.ini (DIR: this program's own directory, where the watchdog\n"
    "keeps it) as the watchdog reads it and prints the server's host (IPDS) and\n"
    "port (PORTADS), the line each came from or that the default applies, and\n"
    "how the file's text was read. A port that is not a number from 1 to 65535\n"
    "and a host that is empty or does not resolve are named as problems, and so\n"
    "is a rez.ini that cannot be read (the watchdog falls back on its defaults\n"
    "then). Without a rez.ini the watchdog runs on its defaults, and the last\n"
    "line says so. --json prints one JSON object instead.\n"
    "Exit status: 0 the watchdog can use the values, 1 it cannot or rez.ini\n"
    "cannot be read, 2 a usage error or a DIR that is missing or no directory.\n"
    "\n"
    "service NAME [--json]\n"
    "Asks the service manager for the state of the service NAME as the watchdog's\n"
    "database check does, and prints the number it gets with its meaning: -2 the\n"
    "service manager cannot be opened, -1 the service cannot be opened, 0 its\n"
    "status cannot be read, 1 stopped, 2 start pending, 3 stop pending, 4 running,\n"
    "5 continue pending, 6 pause pending, 7 paused. Only 4 counts as running.\n"
#ifndef _WIN32
    "On Linux the service NAME is the systemd unit NAME.service, asked over the\n"
    "system bus.\n"
#endif
    "Exit status: 0 running, 1 any other state, 2 a usage error.\n"
    "\n"
    "call [--host H] [--port P] [--deadline MS] METHOD [ARG...]\n"
    "Connects to the application server as the watchdog does and calls its remote\n"
    "method METHOD (a name of the typed proxy, case ignored; `call --list` lists\n"
    "them with their parameters) with one ARG per parameter, read by its type:\n"
    "  string      the text as it stands\n"
    "  Integer     a whole number from -2147483648 to 2147483647\n"
    "  Currency    a decimal number with at most four decimals, as -1234.5678\n"
    "  TDateTime   local time: 2024-02-29, 2024-02-29T13:45:30.250 or 13:45[:30]\n"
    "  OleVariant  null; hex:HEX or base64:TEXT, a byte array; @FILE, the data\n"
    "              packet in FILE (else all its bytes) as a byte array; or JSON:\n"
    "              true, false, a number, \"text\", [...], {\"bytes\":\"HEX\"},\n"
    "              {\"date\":\"TDATETIME\"}, {\"currency\":\"CURRENCY\"}\n"
    "  TDataSet    FILE, a data packet loaded into a client dataset\n"
    "It prints one JSON object: the method's name, its result (\"result\", unless\n"
    "it has none) and its in-out arguments (\"out\"). Texts, numbers and Booleans\n"
    "are JSON's own, a TDateTime is ISO text, a variant's date, currency and\n"
    "bytes are {\"date\":...}, {\"currency\":...} and {\"bytes\":HEX}, and a byte\n"
    "array that holds a data packet is {\"packet\":...}, printed as `packet`\n"
    "prints it. HOST and PORT default to those the watchdog reads from rez.ini\n"
    "in this program's directory, checked as `probe` checks them. Options go\n"
    "before METHOD. When the deadline (--deadline MS, 10000 by\n"
    "default) passes, the blocked connect or call is ended as the watchdogs end\n"
    "it, and standard error names the deadline and the phase it ended (a step of\n"
    "the connect, or the call).\n"
    "Exit status: 0 the call succeeded; 1 the server could not be reached, it\n"
    "answered with an error (its class, code and message on standard error) or\n"
    "the deadline passed; 2 a usage error, rez.ini values that cannot be used,\n"
    "an unknown method, a wrong number of arguments or an argument that does\n"
    "not read as its type.\n"
    "\n"
    "methods [--host H] [--port P] [--deadline MS] [--json]\n"
    "Connects as `call` does and prints the server's method list, one qualified\n"
    "name a line (--json: one JSON object {\"methods\":[...]}); --deadline as for\n"
    "`call`.\n"
    "Exit status: 0 listed, 1 the server could not be reached, answered with an\n"
    "error or the deadline passed, 2 a usage error or rez.ini values that cannot\n"
    "be used.\n"
    "probe [HOST [PORT]] [--warn MS] [--deadline MS] [--json]\n"
    "Connects to the application server as the watchdog does (HOST and PORT\n"
    "default to IPDS and PORTADS of the rez.ini in this program's directory, read\n"
    "as the watchdog reads it), runs its probe query once and loads the answer\n"
    "into a client dataset. Prints a monitoring-plugin status line, the time of\n"
    "each phase (tcp connect, handshake, connect message, metadata, prepare,\n"
    "execute, packet loaded) and the dataset's columns and row count, or the\n"
    "phase that failed with the error's class and text. When the deadline\n"
    "(--deadline MS, 10000 by default) passes, the blocked connect or call is\n"
    "ended as the watchdogs end it. --json prints one JSON object instead.\n"
    "Exit status: 0 OK, 1 WARNING (the probe took longer than --warn MS),\n"
    "2 CRITICAL (no connection, the probe failed, the deadline passed or the\n"
    "answer cannot be loaded), 3 UNKNOWN (a usage error, or rez.ini values that\n"
    "cannot be used).\n"
    "\n"
    "--version shows the program's version.\n";

// Ties the 32 MiB figure in kHelp to the dataset's real limit: changing kMaxPacketBytes stops the
// build until the help text is brought in line.
static_assert(wardenix::kMaxPacketBytes == 33554432, "the help text names the largest packet");

// Reports a problem with a named path, a packet FILE or a config DIR, as "wardenix-inspect: PATH:
// WHY" on standard error, and returns 2, the status kHelp gives for such input.
int fail(const char* path, const char* why) {
  std::fprintf(stderr, "wardenix-inspect: %s: %s\n", path, why);
  return 2;
}

// What is wrong on the first line, then how each command is written.
int usage(const std::string& why) {
  // Every caller in this file returns this value directly, so 2 is the exit status of each usage
  // error that main, run_config and run_service detect.
  std::fprintf(stderr, "wardenix-inspect: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Quotes keep an empty argument or one with spaces visible in a message, so an empty command word
// prints as unknown command "".
std::string quoted(std::string_view text) { return std::string("\"").append(text).append("\""); }

// An argument that is neither the command's option nor one it has room for.
std::string unexpected(std::string_view command, std::string_view argument) {
  // Anything that starts with a dash counts as an option, so "-x" gives unknown option -x. A
  // second plain word, as in config a b, gives config takes one argument; "b" is one too many.
  if (argument.starts_with("-")) return std::string("unknown option ").append(argument);
  return std::string(command).append(" takes one argument; ").append(quoted(argument)).append(" is one too many");
}

// config [DIR] [--json]
int run_config(const std::vector<std::string_view>& arguments) {
  // Arguments may come in any order, and --json may repeat. The first word without a dash is DIR,
  // and any later word or any other dash word ends the command with a usage error before anything
  // is read.
  bool json = false;
  std::optional<std::string_view> directory;
  for (const std::string_view argument : arguments) {
    if (argument == "--json") {
      json = true;
    } else if (!directory && !argument.starts_with("-")) {
      directory = argument;
    } else {
      return usage(unexpected("config", argument));
    }
  }
  wardenix::UString file;
  if (directory) {
    // A DIR that is no directory is a mistake in the command, not the
    // watchdog's missing rez.ini, on whose defaults it would run.
    const std::string problem = wardenix::directory_problem(std::filesystem::path(*directory));
    // directory_problem gives an empty text for a usable directory. Any other answer ends the
    // command with status 2 before rez.ini is looked at.
    if (!problem.empty()) return fail(std::string(*directory).c_str(), problem.c_str());
    // Only the directory is checked here; whether rez.ini exists and reads is left to check_config
    // to report.
    file = wardenix::from_utf8((std::filesystem::path(*directory) / "rez.ini").string());
  } else {
    // Without DIR the file is taken from beside the running executable, the place kHelp says the
    // watchdog keeps it, so the report matches what the watchdog would read.
    file = wardenix::directory_of(wardenix::make_platform_host_info()->executable_path()) + u"rez.ini";
  }
  const wardenix::ConfigReport report =
      wardenix::check_config(file, [](wardenix::UStringView host) { return wardenix::HostLookupError(host); });
  if (json) {
    wardenix::JsonWriter writer;
    wardenix::write_config_json(report, writer);
    std::printf("%s\n", writer.text().c_str());
  } else {
    std::fputs(wardenix::config_text(report).c_str(), stdout);
  }
  // The exit status depends only on usable(), not on the output format: 0 or 1 for text and JSON
  // alike.
  return report.usable() ? 0 : 1;
}

// service NAME [--json]
int run_service(const std::vector<std::string_view>& arguments) {
  // Parsed as in run_config: --json anywhere, the first plain word as NAME, and anything else a
  // usage error.
  bool json = false;
  std::optional<std::string_view> name;
  for (const std::string_view argument : arguments) {
    if (argument == "--json") {
      json = true;
    } else if (!name && !argument.starts_with("-")) {
      name = argument;
    } else {
      return usage(unexpected("service", argument));
    }
  }
  if (!name) return usage("service needs a NAME");
  // An empty argument does not start with a dash, so the loop takes it as NAME and it has to be
  // refused here.
  if (name->empty()) return usage("the service NAME is empty");
  wardenix::ServiceReport report;
  report.name = wardenix::from_utf8(*name);
  report.state = wardenix::QueryServiceState(report.name, u"");
  if (json) {
    wardenix::JsonWriter writer;
    wardenix::write_service_json(report, writer);
    std::printf("%s\n", writer.text().c_str());
  } else {
    std::fputs(wardenix::service_text(report).c_str(), stdout);
  }
  // Only a report for which running() holds gives 0; every other state, the failure numbers
  // included, gives 1.
  return report.running() ? 0 : 1;
}

}  // namespace

// Dispatches on argv[1]. --help, -h and --version count only when they stand alone. Next come
// config, probe, service, call and methods, each of which gets the words after the command. Last
// comes packet, which is handled here in full. A missing or unknown first word is a usage error.
int main(int argc, char** argv) {
#ifdef _WIN32
  // Without this, the Windows C runtime would turn each "\n" written to stdout into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" stays one byte
#endif
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("wardenix-inspect %s\n", WARDENIX_VERSION_TEXT);
    return 0;
  }
  // This test comes after the single-argument ones, so only extra arguments reach it:
  // wardenix-inspect --help x exits with status 2.
  if (argc > 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                   std::strcmp(argv[1], "--version") == 0)) {
    return usage(std::string(argv[1]).append(" takes no other arguments"));
  }
  if (argc >= 2 && std::strcmp(argv[1], "config") == 0) {
    return run_config(std::vector<std::string_view>(argv + 2, argv + argc));
  }
  if (argc >= 2 && std::strcmp(argv[1], "probe") == 0) {
    return wardenix::run_probe_command(std::vector<std::string_view>(argv + 2, argv + argc));
  }
  if (argc >= 2 && std::strcmp(argv[1], "service") == 0) {
    return run_service(std::vector<std::string_view>(argv + 2, argv + argc));
  }
  if (argc >= 2 && std::strcmp(argv[1], "call") == 0) {
    return wardenix::run_call(std::vector<std::string_view>(argv + 2, argv + argc));
  }
  if (argc >= 2 && std::strcmp(argv[1], "methods") == 0) {
    return wardenix::run_methods(std::vector<std::string_view>(argv + 2, argv + argc));
  }
  // Reached only when no command matched above; with argc 1 there is no command word at all.
  if (argc < 2) return usage("a command is needed");
  const std::string_view command = argv[1];
  if (command != "packet") {
    // A first word that starts with a dash is reported as an option, and any other word as an
    // unknown command in quotes.
    return usage(command.starts_with("-") ? std::string("unknown option ").append(command)
                                          : std::string("unknown command ").append(quoted(command)));
  }
  if (argc < 3) return usage("packet needs a FILE");
  // packet takes exactly one FILE. With argc 4 or more, argv[3] is the first extra word, and the
  // message names it.
  if (argc > 3) return usage(unexpected("packet", argv[3]));
  const char* path = argv[2];
  wardenix::PacketFile packet = wardenix::read_packet_file(path);
  // Any text in error ends the command with status 2 before any JSON is written, keeping status 1
  // for a packet the dataset rejects.
  if (!packet.error.empty()) return fail(path, packet.error.c_str());

  try {
    // The writer is given a sink that fwrites each text it hands on straight to stdout. The other
    // commands instead print writer.text() once at the end.
    wardenix::JsonWriter json(
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    // The bytes are moved into inspect_packet, so packet.bytes must not be used after this line. A
    // rejected packet still prints its error object and gives 1.
    const bool accepted = wardenix::inspect_packet(std::move(packet.bytes), json);
    // flush() hands any text the writer still holds to the sink. It has to come before the
    // newline, or the newline could land inside the JSON.
    json.flush();
    std::fputc('\n', stdout);
    return accepted ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wardenix-inspect: %s\n", e.what());
    return 2;
  }
}
