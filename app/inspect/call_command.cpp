/*
 * Implements the inspect tool's call and methods commands. Each reads its leading options with
 * read_options, checks the rest of its arguments, takes the server address from the options or
 * rez.ini, and then hands a callback to with_server, which connects and runs it under a
 * DeadlineWatch. call binds the arguments to a RemoteMethod's parameters before any connection is
 * made, so argument errors never touch the network. methods asks the driver's own connection for
 * its command list. Results go to standard output, as JSON or one line each, and failures go to
 * standard error with status 1 for server or deadline trouble and 2 for usage or address problems.
 */
#include "app/inspect/call_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "app/inspect/deadline_watch.h"
#include "app/inspect/json_writer.h"
#include "app/inspect/probe_report.h"
#include "app/inspect/probe_run.h"
#include "app/inspect/remote_methods.h"
#include "app/inspect/server_connection.h"
#include "datasnap/client_connection.h"
#include "datasnap/datasnap_driver.h"
#include "runtime/error_code.h"
#include "supervisor/diagnostics.h"

namespace wardenix {
namespace {

constexpr char kCallUsage[] =
    "usage: wardenix-inspect call [--host H] [--port P] [--deadline MS] METHOD [ARG...]\n"
    "       wardenix-inspect call --list\n";
constexpr char kMethodsUsage[] =
    "usage: wardenix-inspect methods [--host H] [--port P] [--deadline MS] [--json]\n";

// What is wrong on the first line, then how the command is written.
int usage_error(const char* usage, const std::string& why) {
  std::fprintf(stderr, "wardenix-inspect: %s\n", why.c_str());
  std::fputs(usage, stderr);
  return 2;
}

// What read_options found. A non-empty error means stop. used counts the arguments taken, so
// arguments[used] is the first one that is not an option, which for call is METHOD.
struct Options {
  std::optional<UString> host;
  std::optional<UString> port;
  std::uint32_t deadline_ms = kDefaultDeadlineMs;
  bool json = false;
  std::size_t used = 0;  // arguments taken
  std::string error;
};

// The five-digit limit keeps stol from overflowing. "0" and "70000" pass the digit test but fail
// the range, and "+80" or " 80" fail at once.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const long number = std::stol(std::string(text));
  return number >= 1 && number <= 65535;
}

// The options before the first other argument; `json` says whether --json is one.
Options read_options(const std::vector<std::string_view>& arguments, bool json_allowed) {
  Options options;
  std::size_t& i = options.used;
  // Stops at the first argument that does not start with "--". A value taken by ++i below is
  // skipped even when it starts with "--", so "--host --port" makes "--port" the host.
  for (; i < arguments.size() && arguments[i].starts_with("--"); ++i) {
    const std::string_view name = arguments[i];
    if (json_allowed && name == "--json") {
      options.json = true;
      continue;
    }
    // For call, --list is valid only as the sole argument, which run_call handles before this
    // point; meeting it here means other arguments came with it. For methods it falls through to
    // "unknown option".
    if (name == "--list" && !json_allowed) {
      options.error = "--list takes no other arguments";
      return options;
    }
    if (name != "--host" && name != "--port" && name != "--deadline") {
      options.error = std::string("unknown option ").append(name);
      return options;
    }
    // A value-taking option in last place has nothing to take.
    if (i + 1 >= arguments.size()) {
      options.error = std::string(name).append(" needs a value");
      return options;
    }
    const std::string_view value = arguments[++i];
    if (name == "--host") {
      if (value.empty()) {
        options.error = "the host is empty";
        return options;
      }
      options.host = from_utf8(value);
    } else if (name == "--deadline") {
      const auto deadline = parse_milliseconds(value);
      // parse_milliseconds already refuses anything above a day. Zero is refused too, because a
      // watch set to the current time passes at once and would end every connect.
      if (!deadline || *deadline == 0) {
        options.error = "--deadline needs a number of milliseconds";
        return options;
      }
      options.deadline_ms = *deadline;
    } else if (is_port(value)) {
      options.port = from_utf8(value);
    } else {
      options.error = std::string("--port needs a number from 1 to 65535, not \"").append(value).append("\"");
      return options;
    }
  }
  return options;
}

// The failure's line on standard error.
int failed(const UString& line) {
  std::fprintf(stderr, "wardenix-inspect: %s\n", to_utf8(line).c_str());
  return 1;
}

// "the deadline of N ms passed WHERE" on standard error, WHERE saying what it ended.
int deadline_passed(std::uint32_t deadline_ms, const std::string& where) {
  std::fprintf(stderr, "wardenix-inspect: the deadline of %lu ms passed %s\n",
               static_cast<unsigned long>(deadline_ms), where.c_str());
  return 1;
}

// Connects as the watchdog does and runs `call` (named `what`) on the
// connection, both against the deadline, which ends the blocked connect or
// call as the watchdogs end it. 0 when both went well; else 1, with the
// failure, or the deadline and where it found the command, on standard error.
int with_server(const ServerAddress& address, const Options& options, const std::string& what,
                const std::function<void(TSQLConnection&)>& call) {
  // Used as "host:port" in messages, for example "localhost:3063".
  const std::string server = to_utf8(address.host).append(":").append(to_utf8(address.port));
  TSQLConnection connection(default_driver_registry());
  // Where the command is: the connect's step under way, then the call.
  std::atomic<ProbeStep> step{ProbeStep::TcpConnect};
  std::atomic<bool> calling{false};
  connection.OnPhase = [&step](ConnectionPhase ended) {
    const ProbeStep done = probe_step_of(ended);
    // Each ended phase moves step to the one after it, so step names the phase under way. It never
    // goes past Metadata.
    if (done < ProbeStep::Metadata) step = static_cast<ProbeStep>(static_cast<int>(done) + 1);
  };
  std::string passed_in;
  const std::unique_ptr<Clock> clock = make_system_clock();
  // Runs on the watch's thread before the blocked call is aborted. passed_in is read on this
  // thread only after stop() has joined that thread, so the read sees the write.
  DeadlineWatch deadline(*clock, connection, std::chrono::milliseconds(options.deadline_ms), [&] {
    passed_in = calling ? std::string("in ").append(what).append(" on ").append(server).append(
                              "; the call was ended")
                        : std::string("while connecting to ")
                              .append(server)
                              .append(" (")
                              .append(probe_step_name(step))
                              .append("); the connect was ended");
  });
  try {
    connect_to_server(connection, address);
  } catch (const std::exception& e) {
    // Once the deadline has passed, the exception is the abort's doing, so the deadline is
    // reported instead of the exception's text. stop() joins the watch before passed_in is read.
    if (deadline.stop()) return deadline_passed(options.deadline_ms, passed_in);
    return failed(describe_connect_failure(from_utf8(server), e));
  }
  // From here on, a passing deadline is charged to the call, not to the connect.
  calling = true;
  try {
    TSQLConnection::CallScope scope(connection);
    call(connection);
  } catch (const std::exception& e) {
    if (deadline.stop()) return deadline_passed(options.deadline_ms, passed_in);
    return failed(from_utf8(what) + u": " + DescribeError(e));
  }
  // An answer that came in full as the deadline passed is still the answer.
  deadline.stop();
  return 0;
}

// JSON written to standard output as it grows.
JsonWriter standard_output_json() {
  // Each piece goes straight to stdout as the writer produces it, and the callers flush once at
  // the end.
  return JsonWriter([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
}

// The address the options or rez.ini give; none, with the reason on
// standard error, when rez.ini's values cannot be used.
std::optional<ServerAddress> address_of(const Options& options) {
  AddressChoice choice = choose_address(options.host, options.port);
  // An empty problem means the address can be used. Otherwise the problem is printed here and the
  // caller returns 2 without trying to connect.
  if (choice.problem.empty()) return std::move(choice.address);
  std::fprintf(stderr, "wardenix-inspect: %s\n", choice.problem.c_str());
  return std::nullopt;
}

}  // namespace

int run_call(const std::vector<std::string_view>& arguments) {
  // --list is recognised only as the first argument, because read_options refuses it anywhere
  // else.
  if (!arguments.empty() && arguments[0] == "--list") {
    if (arguments.size() == 1) {
      for (const RemoteMethod& method : remote_methods()) std::printf("%s\n", method_signature(method).c_str());
      return 0;
    }
    return usage_error(kCallUsage, std::string("--list takes no other arguments, not \"")
                                       .append(arguments[1])
                                       .append("\""));
  }
  const Options options = read_options(arguments, false);
  if (!options.error.empty()) return usage_error(kCallUsage, options.error);
  // Every argument was an option, so nothing names the method.
  if (options.used >= arguments.size()) return usage_error(kCallUsage, "call needs a METHOD");
  const std::string_view name = arguments[options.used];
  const RemoteMethod* method = find_remote_method(name);
  if (!method) {
    return usage_error(kCallUsage, std::string("no remote method \"")
                                       .append(name)
                                       .append("\" in the proxy (`wardenix-inspect call --list` lists them)"));
  }
  // Everything after METHOD, viewed in place without copying.
  const std::span<const std::string_view> texts(arguments.data() + options.used + 1,
                                                arguments.size() - options.used - 1);
  // Option-like texts are looked for only when the count is wrong. With the right count, "--host"
  // may be a real string argument.
  if (texts.size() != method->parameters.size()) {
    // An option after METHOD is most likely one misplaced, not an argument.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view text = texts[i];
      if (text == "--list") return usage_error(kCallUsage, "--list takes no other arguments");
      if (text != "--host" && text != "--port" && text != "--deadline") continue;
      // In "call M --host h", the --host has a value and is only misplaced; in "call M --host" the
      // value is missing as well.
      return usage_error(kCallUsage, std::string(text).append(i + 1 < texts.size()
                                                                  ? " goes before METHOD"
                                                                  : " needs a value, and goes before METHOD"));
    }
    return usage_error(kCallUsage, method_signature(*method)
                                       .append(" takes ")
                                       .append(std::to_string(method->parameters.size()))
                                       .append(" arguments, not ")
                                       .append(std::to_string(texts.size())));
  }
  // Converts every text to its parameter's type up front. On failure call is empty, and argument
  // is the zero-based index of the bad text, printed one-based below.
  const Binding binding = method->bind(texts);
  if (!binding.call) {
    const MethodParameter& parameter = method->parameters[binding.argument];
    return usage_error(kCallUsage, std::string("argument ")
                                       .append(std::to_string(binding.argument + 1))
                                       .append(" of ")
                                       .append(method->name)
                                       .append(" (")
                                       .append(parameter.name)
                                       .append(": ")
                                       .append(value_type_name(parameter.type))
                                       .append("): ")
                                       .append(binding.error));
  }

  const auto address = address_of(options);
  // Values from rez.ini that cannot be used count as a usage error: status 2, and no connection is
  // tried.
  if (!address) return 2;
  JsonWriter json = standard_output_json();
  // This name is how deadline and error messages refer to the command.
  const int status = with_server(*address, options, std::string("TdtmPrincipal.").append(method->name),
                                 [&](TSQLConnection& connection) {
                                   // The proxy borrows the connection and is freed before it.
                                   TdtmPrincipalClient proxy(connection.DBXConnection(), false);
                                   json.begin_object().key("method").string(method->name);
                                   binding.call(proxy, json);
                                   json.end_object();
                                 });
  // On failure nothing is flushed; only a complete answer gets the flush and the closing newline.
  if (status != 0) return status;
  json.flush();
  std::fputc('\n', stdout);
  return 0;
}

int run_methods(const std::vector<std::string_view>& arguments) {
  const Options options = read_options(arguments, true);
  if (!options.error.empty()) return usage_error(kMethodsUsage, options.error);
  // methods takes only options, so a leftover argument is named in the error.
  if (options.used != arguments.size()) {
    return usage_error(kMethodsUsage, std::string("methods takes no METHOD or other argument, not \"")
                                          .append(arguments[options.used])
                                          .append("\""));
  }
  const auto address = address_of(options);
  if (!address) return 2;
  std::vector<UString> names;
  // The names are collected inside the callback and printed only after with_server succeeds, so a
  // failure prints no partial list.
  const int status = with_server(*address, options, "the method list", [&names](TSQLConnection& connection) {
    // The driver's own connection: the list is its commands of the server-method type.
    auto& client = dynamic_cast<TDBXClientConnection&>(*connection.DBXConnection());
    names = client.GetCommands(u"DataSnap.ServerMethod");
  });
  if (status != 0) return status;
  // With --json the output is {"methods": [...]}; otherwise one name a line.
  if (options.json) {
    JsonWriter json = standard_output_json();
    json.begin_object().key("methods").begin_array();
    for (const UString& name : names) json.string(to_utf8(name));
    json.end_array().end_object();
    json.flush();
    std::fputc('\n', stdout);
  } else {
    for (const UString& name : names) std::printf("%s\n", to_utf8(name).c_str());
  }
  return 0;
}

}  // namespace wardenix
