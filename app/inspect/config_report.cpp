/*
 * Reads rez.ini the way the window's show step does and judges the host and port it yields,
 * filling a ConfigReport. check_config records each value with its line or its default and any
 * problem. config_problem reduces the report to its first problem, config_text renders it for
 * people, and write_config_json renders it as one JSON object. port_problem is also the report's
 * port check, while directory_problem stands on its own.
 */
#include "app/inspect/config_report.h"

#include <string_view>
#include <system_error>

#include "app/inspect/join_text.h"
#include "sysops/host_info.h"
#include "wire/tcp_socket.h"

namespace wardenix {
namespace {

ConfigValue value_of(const char* key, const IniLookup& found, UStringView default_value) {
  ConfigValue value;
  value.key = key;
  value.value = found.value.value_or(UString(default_value));
  value.line = found.value ? found.line : 0;
  return value;
}

std::string quoted(const UString& text) { return join({"\"", to_utf8(text), "\""}); }

const char* encoding_text(IniEncoding encoding) {
  switch (encoding) {
    case IniEncoding::Utf8Mark: return "UTF-8 with a byte-order mark";
    case IniEncoding::Utf16LE: return "UTF-16 little-endian with a byte-order mark";
    case IniEncoding::Utf16BE: return "UTF-16 big-endian with a byte-order mark";
    case IniEncoding::NoMark: break;
  }
  // NoMark leaves the switch to share the return below it, which also covers any value outside the
  // enum.
  return "no byte-order mark: each line UTF-8 when it is valid UTF-8, else Latin-1";
}

std::string origin(const ConfigValue& value) {
  return value.line ? join({"line ", std::to_string(value.line)}) : "the default: the key is missing";
}

}  // namespace

std::string directory_problem(const std::filesystem::path& directory) {
  std::error_code error;
  // The non-throwing overload. not_found is tested before error, so a missing path always gets the
  // plain text, whatever error holds.
  const auto status = std::filesystem::status(directory, error);
  if (status.type() == std::filesystem::file_type::not_found) return "no such directory";
  if (error) return error.message();
  if (status.type() != std::filesystem::file_type::directory) return "not a directory";
  return {};
}

UString own_config_file() {
  // The executable's own directory, not the working directory.
  return directory_of(make_platform_host_info()->executable_path()) + u"rez.ini";
}

std::string port_problem(const UString& port) {
  // The same rule as is_port in the call command: one to five digits, then 1 to 65535. "", "0" and
  // "65536" all fail.
  const bool digits = !port.empty() && port.size() <= 5 &&
                      port.find_first_not_of(u"0123456789") == UString::npos;
  if (digits) {
    const long number = std::stol(to_utf8(port));
    if (number >= 1 && number <= 65535) return {};
  }
  return join({quoted(port), " is not a port: a number from 1 to 65535 is needed"});
}

ConfigReport check_config(const UString& file, const HostResolver& resolve) {
  // The same keys and defaults as the window's show step.
  const IniFile ini(file);
  const IniLookup host = ini.Look(u"REZ", u"IPDS");
  const IniLookup port = ini.Look(u"REZ", u"PORTADS");
  ConfigReport report;
  report.file = file;
  // file_read comes from the IPDS lookup alone; both lookups read the same file.
  report.file_read = host.file_read;
  if (report.file_read) {
    report.file_state = ConfigFileState::Read;
  } else {
    // For a file that was not read, an empty problem means it is simply absent (Missing), and any
    // text means it exists but could not be read.
    report.file_problem = to_utf8(unread_file_problem(file));
    report.file_state = report.file_problem.empty() ? ConfigFileState::Missing : ConfigFileState::Unreadable;
  }
  report.encoding = host.encoding;
  // A default applies only when the key is missing. "IPDS=" gives an empty host, which is reported
  // below.
  report.host = value_of("IPDS", host, u"localhost");
  report.port = value_of("PORTADS", port, u"3063");
  if (report.host.value.empty()) {
    report.host.problem = "the host is empty";
  } else if (const auto error = resolve(report.host.value)) {
    report.host.problem = to_utf8(HostDoesNotResolve(report.host.value, *error));
  }
  report.port.problem = port_problem(report.port.value);
  return report;
}

std::string config_problem(const ConfigReport& report) {
  const auto in_file = [&](std::string_view what, std::string_view why) {
    return join({"rez.ini (", to_utf8(report.file), "): ", what, ": ", why});
  };
  // Only the first problem is returned: the file first, then the host, then the port.
  if (!report.file_problem.empty()) return in_file("cannot be read", report.file_problem);
  for (const ConfigValue* value : {&report.host, &report.port}) {
    if (!value->problem.empty()) return in_file(value->key, value->problem);
  }
  return {};
}

std::string config_text(const ConfigReport& report) {
  const char* encoding = "";
  switch (report.file_state) {
    case ConfigFileState::Read: encoding = encoding_text(report.encoding); break;
    case ConfigFileState::Missing: encoding = "(no such file: the watchdog's defaults apply)"; break;
    case ConfigFileState::Unreadable: encoding = "(cannot be read: the watchdog falls back on its defaults)"; break;
  }
  std::string out = join({"file:     ", to_utf8(report.file), "\n", "encoding: ", encoding, "\n"});
  for (const ConfigValue* value : {&report.host, &report.port}) {
    const std::string_view key = value->key;
    // Pads each key to a ten-character column, like "file:" and "encoding:". "IPDS:" gets 5 spaces
    // and "PORTADS:" gets 2.
    out += join({key, ":", std::string(9 - key.size(), ' '), quoted(value->value), " (", origin(*value),
                 ")\n"});
  }
  if (!report.file_problem.empty()) out += join({"problem:  rez.ini cannot be read: ", report.file_problem, "\n"});
  for (const ConfigValue* value : {&report.host, &report.port}) {
    if (!value->problem.empty()) out += join({"problem:  ", value->key, ": ", value->problem, "\n"});
  }
  // A missing file whose defaults are usable still reports OK, with a note.
  if (!report.usable()) {
    out += "NOT USABLE\n";
  } else if (report.file_state == ConfigFileState::Missing) {
    out += "OK (no rez.ini: the watchdog runs on its defaults)\n";
  } else {
    out += "OK\n";
  }
  return out;
}

void write_config_json(const ConfigReport& report, JsonWriter& json) {
  json.begin_object();
  json.key("file").string(to_utf8(report.file));
  json.key("file_read").boolean(report.file_read);
  json.key("file_state").string(report.file_state == ConfigFileState::Read      ? "read"
                                : report.file_state == ConfigFileState::Missing ? "missing"
                                                                                : "unreadable");
  json.key("file_problem");
  if (report.file_problem.empty()) {
    json.null();
  } else {
    json.string(report.file_problem);
  }
  json.key("encoding");
  // encoding is null unless the file was read, because an unread file has no encoding to report.
  if (report.file_read) {
    json.string(encoding_text(report.encoding));
  } else {
    json.null();
  }
  for (const ConfigValue* value : {&report.host, &report.port}) {
    json.key(value->key).begin_object();
    json.key("value").string(to_utf8(value->value));
    json.key("line");
    // A default value's line is written as null rather than 0.
    if (value->line) {
      json.unsigned_integer(value->line);
    } else {
      json.null();
    }
    json.key("problem");
    if (value->problem.empty()) {
      json.null();
    } else {
      json.string(value->problem);
    }
    json.end_object();
  }
  json.key("usable").boolean(report.usable());
  json.end_object();
}

}  // namespace wardenix
