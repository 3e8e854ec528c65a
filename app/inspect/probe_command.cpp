/*
 * Runs the probe command. It parses the arguments into a CommandLine, takes the address from them
 * or from rez.ini through choose_address, and runs the probe once through run_probe with the
 * default driver registry and the system clock. It then prints the resulting ProbeReport as text
 * or JSON. Usage errors and unusable addresses never reach the server and exit with
 * ProbeStatus::Unknown; otherwise the exit code is the report's status.
 */
#include "app/inspect/probe_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/inspect/config_report.h"
#include "app/inspect/deadline_watch.h"
#include "app/inspect/json_writer.h"
#include "app/inspect/probe_report.h"
#include "app/inspect/probe_run.h"
#include "app/inspect/server_connection.h"
#include "datasnap/datasnap_driver.h"

namespace wardenix {

namespace {

constexpr const char* kUsage =
    "usage: wardenix-inspect probe [HOST [PORT]] [--warn MS] [--deadline MS] [--json]\n";

struct CommandLine {
  std::optional<std::string_view> host;
  std::optional<std::string_view> port;
  ProbeSettings settings;
  bool json = false;
  std::string error;  // empty when the line was understood
};

CommandLine parse(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  // The deadline starts at the default and is replaced only by --deadline; --warn stays unset
  // unless it is given.
  line.settings.deadline_ms = kDefaultDeadlineMs;
  // Known before any mistake, so that a usage error is reported as asked.
  for (const std::string_view argument : arguments) line.json = line.json || argument == "--json";
  // Parsing stops at the first mistake, so the message names only that one.
  for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--json") continue;
    if (argument == "--warn" || argument == "--deadline") {
      // The option takes the next argument as its value and skips it in the loop. At the end of
      // the list there is no value, and the option counts as a mistake.
      const auto value = i + 1 < arguments.size() ? parse_milliseconds(arguments[++i]) : std::nullopt;
      // A deadline of 0 is refused, but a --warn of 0 is accepted.
      if (!value || (argument == "--deadline" && *value == 0)) {
        line.error = std::string(argument);
        line.error.append(" needs a number of milliseconds");
      } else if (argument == "--warn") {
        line.settings.warn_ms = value;
      } else {
        line.settings.deadline_ms = *value;
      }
    } else if (argument.starts_with("-")) {
      line.error = "unknown option ";
      line.error.append(argument);
    } else if (!line.host) {
      line.host = argument;
    } else if (!line.port) {
      line.port = argument;
    } else {
      line.error = "too many arguments";
    }
  }
  if (!line.error.empty()) return line;
  // Host and port are checked only once the whole line has been understood; port_problem gives an
  // empty text for a usable port.
  if (line.host && line.host->empty()) {
    line.error = "the host is empty";
  } else if (line.port) {
    line.error = port_problem(from_utf8(*line.port));
  }
  return line;
}

// Host and port from the command line, else from rez.ini; false with the
// report's problem set when they cannot be used.
bool take_address(const CommandLine& line, ProbeSettings& settings, ProbeReport& report) {
  const auto given = [](const std::optional<std::string_view>& text) {
    return text ? std::optional<UString>(from_utf8(*text)) : std::nullopt;
  };
  const AddressChoice choice = choose_address(given(line.host), given(line.port));
  settings.host = to_utf8(choice.address.host);
  report.host = settings.host;
  report.problem = choice.problem;
  if (!report.problem.empty()) return false;
  // Reached only when choose_address reported no problem for the chosen host and port.
  settings.port = static_cast<std::uint16_t>(std::stoul(to_utf8(choice.address.port)));
  return true;
}

void print(const ProbeReport& report, bool json) {
  if (json) {
    JsonWriter writer;
    write_probe_json(report, writer);
    std::printf("%s\n", writer.text().c_str());
  } else {
    std::fputs(probe_text(report).c_str(), stdout);
  }
}

}  // namespace

int run_probe_command(const std::vector<std::string_view>& arguments) {
  CommandLine line = parse(arguments);
  ProbeReport report;
  // The deadline goes into the report before any error check, so every printed report carries it,
  // the usage-error ones included.
  report.deadline_ms = line.settings.deadline_ms;
  if (!line.error.empty()) {
    report.problem = "usage error: ";
    report.problem.append(line.error);
    print(report, line.json);
    std::fputs(kUsage, stderr);
    return static_cast<int>(ProbeStatus::Unknown);
  }
  if (!take_address(line, line.settings, report)) {
    print(report, line.json);
    return static_cast<int>(ProbeStatus::Unknown);
  }
  // The report built so far is replaced by the one run_probe returns.
  report = run_probe(line.settings, default_driver_registry(), *make_system_clock());
  print(report, line.json);
  return static_cast<int>(report.status);
}

}  // namespace wardenix
