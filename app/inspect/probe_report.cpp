/*
 * Turns a ProbeReport into monitoring-plugin text or into one JSON object. The text is a status
 * line with performance data, one timed line per phase, and then either the failed phase and its
 * error or the columns and row count. summary() picks the status line's message from the report's
 * state, and one_line keeps it to a single line. The status and step names are the words both
 * outputs share.
 */
#include "app/inspect/probe_report.h"

#include <cstdio>
#include <string_view>

#include "app/inspect/join_text.h"
#include "supervisor/diagnostics.h"

namespace wardenix {
namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The status line is one line whatever a server's message holds.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string address(const ProbeReport& report) {
  // "?" stands in the address where no port is known, as in host:?.
  return join({report.host, ":", report.port ? std::to_string(*report.port) : "?"});
}

// time=S;WARN;CRIT;0 in seconds, the usual performance data of a check.
std::string performance_data(const ProbeReport& report) {
  // Example: total_ms 1234.5, --warn 1000 and a deadline of 10000 give
  // time=1.234500s;1.000;10.000;0. Without --warn the WARN field stays empty between its
  // semicolons.
  return join({"time=", fixed(report.total_ms / 1000, 6), "s;",
               report.warn_ms ? fixed(*report.warn_ms / 1000.0, 3) : "", ";",
               fixed(report.deadline_ms / 1000.0, 3), ";0"});
}

std::string summary(const ProbeReport& report) {
  // An UNKNOWN report's summary is the problem text alone, without the address.
  if (report.status == ProbeStatus::Unknown) return report.problem;
  if (report.failed_step) {
    const std::string step = probe_step_name(*report.failed_step);
    // A passed deadline is named first; otherwise a foreign answer is described, and only then the
    // error text.
    if (report.deadline_passed) {
      return join({address(report), " did not answer within the deadline of ",
                   std::to_string(report.deadline_ms), " ms: ended in ", step});
    }
    if (!report.foreign_answer.empty()) {
      return to_utf8(describe_foreign_peer(from_utf8(address(report)), from_utf8(report.foreign_answer)));
    }
    return join({address(report), " failed in ", step, ": ",
                 report.error ? report.error->text : "no error was given"});
  }
  // Example: 1 row in 12.34 ms reads host:port answered 1 row in 12.3 ms. When no row count is
  // known it reads 0 rows.
  std::string text = join({address(report), " answered ", std::to_string(report.rows.value_or(0)),
                           report.rows == 1u ? " row" : " rows", " in ", fixed(report.total_ms, 1), " ms"});
  if (report.status == ProbeStatus::Warning) {
    text.append(join({", above ", std::to_string(report.warn_ms.value_or(0)), " ms"}));
  }
  return text;
}

}  // namespace

// Unknown, and any value outside the listed ones, gives UNKNOWN.
const char* probe_status_word(ProbeStatus status) {
  switch (status) {
    case ProbeStatus::Ok: return "OK";
    case ProbeStatus::Warning: return "WARNING";
    case ProbeStatus::Critical: return "CRITICAL";
    case ProbeStatus::Unknown: break;
  }
  return "UNKNOWN";
}

// PacketLoaded, and any value outside the listed ones, gives packet loaded.
const char* probe_step_name(ProbeStep step) {
  switch (step) {
    case ProbeStep::TcpConnect: return "tcp connect";
    case ProbeStep::Handshake: return "handshake";
    case ProbeStep::ConnectMessage: return "connect message";
    case ProbeStep::Metadata: return "metadata";
    case ProbeStep::Prepare: return "prepare";
    case ProbeStep::Execute: return "execute";
    case ProbeStep::PacketLoaded: break;
  }
  return "packet loaded";
}

std::string probe_text(const ProbeReport& report) {
  std::string out = join({"PROBE ", probe_status_word(report.status), " - ", one_line(summary(report))});
  // An UNKNOWN report prints only its status line, with no performance data or phases.
  if (report.status == ProbeStatus::Unknown) return out + "\n";
  out.append(join({" | ", performance_data(report), "\n"}));
  const auto step_line = [&out](std::string_view name, std::string_view what) {
    // Each name is padded to 17 characters: tcp connect, 11 characters, gets its colon and six
    // spaces, so every value starts in column 19.
    out.append(join({name, ":", std::string(17 - name.size(), ' '), what, "\n"}));
  };
  for (const auto& [step, ms] : report.steps_ms) {
    step_line(probe_step_name(step), join({fixed(ms, 2), " ms"}));
  }
  // A failed report lists the failed phase after the timed ones and stops there, without columns
  // or rows.
  if (report.failed_step) {
    step_line(probe_step_name(*report.failed_step),
              join({report.deadline_passed ? "ended by the deadline after " : "failed after ",
                    fixed(report.failed_step_ms, 2), " ms"}));
    if (report.error) out.append(join({"error: ", report.error->text, "\n"}));
    return out;
  }
  if (report.null_answer) out.append("answer: null; the dataset fetched its rows through the provider link\n");
  out.append("columns:");
  for (const std::string& column : report.columns) out.append(join({" ", column}));
  out.append(join({"\nrows: ", std::to_string(report.rows.value_or(0)), "\n"}));
  return out;
}

// Every key is written for every report, null where there is no value, so readers can count on the
// same set of members.
void write_probe_json(const ProbeReport& report, JsonWriter& json) {
  json.begin_object();
  json.key("status").string(probe_status_word(report.status));
  json.key("host").string(report.host);
  json.key("port");
  if (report.port) {
    json.unsigned_integer(*report.port);
  } else {
    json.null();
  }
  json.key("problem");
  if (report.problem.empty()) {
    json.null();
  } else {
    json.string(report.problem);
  }
  json.key("phases").begin_array();
  for (const auto& [step, ms] : report.steps_ms) {
    json.begin_object().key("name").string(probe_step_name(step)).key("ms").number(ms).end_object();
  }
  json.end_array();
  json.key("failed_phase");
  if (report.failed_step) {
    json.string(probe_step_name(*report.failed_step));
  } else {
    json.null();
  }
  json.key("failed_phase_ms");
  if (report.failed_step) {
    json.number(report.failed_step_ms);
  } else {
    json.null();
  }
  json.key("deadline_passed").boolean(report.deadline_passed);
  json.key("deadline_ms").unsigned_integer(report.deadline_ms);
  json.key("error");
  // foreign_answer sits inside the error object, so it appears only when there is an error.
  if (report.error) {
    json.begin_object();
    write_error_members(*report.error, json);
    json.key("foreign_answer");
    if (report.foreign_answer.empty()) {
      json.null();
    } else {
      json.string(report.foreign_answer);
    }
    json.end_object();
  } else {
    json.null();
  }
  json.key("null_answer").boolean(report.null_answer);
  json.key("columns").begin_array();
  for (const std::string& column : report.columns) json.string(column);
  json.end_array();
  json.key("rows");
  if (report.rows) {
    json.unsigned_integer(*report.rows);
  } else {
    json.null();
  }
  json.key("total_ms").number(report.total_ms);
  json.end_object();
}

}  // namespace wardenix
