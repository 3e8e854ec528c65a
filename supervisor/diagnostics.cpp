/*
 * Turns server checks, launches and kills into timestamped diagnostic lines and hands them to a
 * sink. Free functions build the texts. DiagnosticStream stamps each line with the time and passes
 * it to the sink, and it wraps the system operations' launch and kill so that each one is
 * reported. A launch or kill queues follow-ups, which are posted to the event loop and stored in
 * follow_ups_ on the main thread. A one-second timer checks them once kFollowUpDelay has passed
 * and is switched off when none remain, while the alive_ token makes posted work skip a stream
 * that is gone.
 */
#include "supervisor/diagnostics.h"

#include "dataset/client_dataset.h"
#include "dataset/data_store.h"
#include "runtime/error_code.h"
#include "runtime/errors.h"
#include "sysops/service_state.h"
#include "sysops/system_error.h"
#include "sysops/system_ops.h"

namespace wardenix {
namespace {

// The follow-ups are looked at this often while any is due.
constexpr Millis kFollowUpTick{1000};

}  // namespace

// Only the system's own exceptions qualify. The unsupported-protocol message is returned as it
// stands. A TDBXError with code 2 yields the text after the message's first line break, cut to 60
// units, followed by the first line of DescribeError's text. Any other error yields none.
std::optional<UString> describe_foreign_answer(const std::exception& error) {
  // The reader's syntax errors carry code 2, and after a line break the
  // bytes it held, printable ones as they are and the others as #N.
  constexpr std::int32_t kSyntaxError = 2;
  constexpr std::size_t kShownBytes = 60;
  const auto* own = dynamic_cast<const Exception*>(&error);
  if (!own) return std::nullopt;
  if (own->Message() == u"Server uses unsupported streaming protocol") return own->Message();
  const auto* dbx = dynamic_cast<const TDBXError*>(own);
  if (!dbx || dbx->ErrorCode() != kSyntaxError) return std::nullopt;
  const UString& message = own->Message();
  // Without a line break, no answer is shown; only the plain phrase and the error are given.
  const std::size_t line_end = message.find(u'\n');
  UString text = u"its answer does not parse";
  if (line_end != UString::npos) {
    const UString answer = message.substr(line_end + 1);
    text += u" at \"" + answer.substr(0, kShownBytes) + u"\"";
    // An answer of 100 units shows its first 60 followed by "...", while one of exactly 60 units
    // has no ellipsis.
    if (answer.size() > kShownBytes) text += u"...";
  }
  const UString what = DescribeError(error);
  // Only DescribeError's first line is kept, because the rest of the message repeats the answer
  // already shown.
  return text + u" (" + what.substr(0, what.find(u'\n')) + u")";
}

UString describe_foreign_peer(UStringView address, UStringView foreign_answer) {
  UString text = u"the peer at " + UString(address) + u" does not speak the server's protocol";
  if (!foreign_answer.empty()) text += u": " + UString(foreign_answer);
  return text;
}

UString describe_connect_failure(UStringView address, const std::exception& error) {
  // A foreign peer's wording replaces the generic connect-failure text entirely, rather than being
  // added to it.
  if (const auto foreign = describe_foreign_answer(error)) return describe_foreign_peer(address, *foreign);
  return u"cannot connect to " + UString(address) + u": " + DescribeError(error);
}

UString describe_dataset(const TClientDataSet& dataset) {
  // A closed dataset gives only this line. An open one names its row count and, when it has field
  // definitions, their names joined by commas.
  if (!dataset.Active()) return u"the dataset is closed";
  UString text = u"the dataset is open with " + describe_rows(dataset);
  const auto& columns = dataset.FieldDefs();
  if (!columns.empty()) {
    text += u", columns ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += u", ";
      text += columns[i].Name;
    }
  }
  return text;
}

UString describe_rows(const TClientDataSet& dataset) {
  // A dataset without a store counts as 0 rows rather than failing.
  const DataStore* store = dataset.DSBase();
  return to_ustring_unsigned(store ? store->RowCount() : 0) + u" rows";
}

UString describe_termination(UStringView image_name, const TerminationReport& report) {
  return u"kill: " + describe_kill_result(image_name, report);
}

UString describe_kill_result(UStringView image_name, const TerminationReport& report) {
  // A tool that never started has no targets to list, so only its start error is given.
  if (!report.tool_started) {
    return u"the task-ending tool could not be started: " + SystemErrorText(report.tool_error);
  }
  if (report.targets.empty()) return u"no " + UString(image_name) + u" process found";
  UString text = UString(image_name) + u" with its descendants:";
  for (const TerminationTarget& target : report.targets) {
    text += u" pid " + to_ustring_unsigned(target.pid);
    // Where the tool ends the processes, whether each ended shows only later.
#ifdef _WIN32
    text += target.ended ? u" ordered to end;" : u" not ended (" + SystemErrorText(target.error) + u");";
#else
    text += target.ended ? u" killed;" : u" not killed (" + SystemErrorText(target.error) + u");";
#endif
  }
  // Drops the trailing ';' of the last target. The list is not empty here, so the text always ends
  // in one.
  text.pop_back();
  return text;
}

UString describe_launch(UStringView command_line, const LaunchOutcome& outcome) {
  UString text = u"launch: " + UString(command_line);
  if (!outcome) return text + u" could not be started: " + SystemErrorText(outcome.error);
  return text + u" started, pid " + to_ustring_unsigned(outcome.pid);
}

UString describe_service_state(UStringView service_name, std::int32_t state) {
  return UString(service_name) + u": " + to_ustring(state) + u" (" + ServiceStateMeaning(state) + u")";
}

DiagnosticSeverity database_check_severity(std::int32_t default_state, std::int32_t other_state) {
  // States 2 and 5 count as starting here. Either service in one makes the failure a warning: (1,
  // 5) gives Warning, while (1, 1) gives Error.
  const auto starting = [](std::int32_t state) { return state == 2 || state == 5; };
  return starting(default_state) || starting(other_state) ? DiagnosticSeverity::Warning
                                                          : DiagnosticSeverity::Error;
}

DiagnosticSeverity termination_severity(const TerminationReport& report) {
  if (!report.tool_started) return DiagnosticSeverity::Error;
  // Any target that did not end makes this an error. When all targets ended, or none were found,
  // it is a warning.
  for (const TerminationTarget& target : report.targets) {
    if (!target.ended) return DiagnosticSeverity::Error;
  }
  return DiagnosticSeverity::Warning;
}

// The timer calls check_follow_ups every kFollowUpTick. follow_up switches it on, and
// check_follow_ups switches it off again once the list is empty.
DiagnosticStream::DiagnosticStream(EventLoop& loop, SystemOps& ops, FormatSettings formats,
                                   DiagnosticSink sink)
    : loop_(loop),
      ops_(ops),
      formats_(std::move(formats)),
      sink_(std::move(sink)),
      follow_up_timer_(loop, kFollowUpTick, false, [this] { check_follow_ups(); }) {}

void DiagnosticStream::Write(DiagnosticSeverity severity, UStringView text, UStringView outcome) {
  // With no sink, the time is not even read or formatted.
  if (!sink_) return;
  const TDateTime now = loop_.clock().local_time();
  DiagnosticLine line{
      severity, format_date_time(u"yyyy-mm-dd hh:nn:ss", now, formats_) + u" " + UString(text), {}};
  // Only a line with an outcome gets a status, stamped with the time alone, such as "last check
  // 04:23:21: ...".
  if (!outcome.empty()) {
    line.status =
        u"last check " + format_date_time(u"hh:nn:ss", now, formats_) + u": " + UString(outcome);
  }
  sink_(line);
}

LaunchOutcome DiagnosticStream::Launch(UStringView command_line) {
  // The launch happens whether or not the stream is enabled; only the lines and follow-ups depend
  // on it.
  LaunchOutcome outcome = ops_.LaunchProgram(command_line);
  if (enabled()) {
    if (outcome) {
      Write(DiagnosticSeverity::Information, describe_launch(command_line, outcome));
    } else {
      Write(DiagnosticSeverity::Error, describe_launch(command_line, outcome),
            u"the server could not be started: " + SystemErrorText(outcome.error));
    }
    // Only a launch that started and has a program handle is followed up, so that an early end can
    // be reported. follow_up fills in the due time.
    if (outcome && outcome.program) follow_up({{Millis{}, outcome.pid, outcome.program}});
  }
  return outcome;
}

TerminationReport DiagnosticStream::Terminate(UStringView image_name) {
  // image_name only names the processes in the text; the kill itself is done by
  // ForceTerminateServer.
  TerminationReport report = ops_.ForceTerminateServer();
  if (enabled()) {
    const DiagnosticSeverity severity = termination_severity(report);
    const UString result = describe_kill_result(image_name, report);
    // A kill that went as it should is part of the watchdog's decision's
    // outcome; one that may have left the server running is an outcome.
    Write(severity, u"kill: " + result,
          severity == DiagnosticSeverity::Error ? u"the kill failed: " + result : UString());
    // Only targets reported as ended are checked again, to catch any that still run. A null
    // launched pointer marks each one as a kill.
    std::vector<FollowUp> killed;
    for (const TerminationTarget& target : report.targets) {
      if (target.ended) killed.push_back({Millis{}, target.pid, nullptr});
    }
    if (!killed.empty()) follow_up(std::move(killed));
  }
  return report;
}

void DiagnosticStream::follow_up(std::vector<FollowUp> follow_ups) {
  // One due time serves the whole batch and is taken on the calling thread. The vector then moves
  // into work posted to the main thread, which alone touches follow_ups_ and the timer.
  const Millis due = loop_.clock().now() + kFollowUpDelay;
  for (FollowUp& f : follow_ups) f.due = due;
  loop_.post([this, alive = std::weak_ptr<const bool>(alive_), follow_ups = std::move(follow_ups)] {
    // The weak pointer expires once the stream is destroyed, so work still queued does nothing.
    if (alive.expired()) return;
    follow_ups_.insert(follow_ups_.end(), follow_ups.begin(), follow_ups.end());
    follow_up_timer_.set_enabled(true);
  });
}

void DiagnosticStream::check_follow_ups() {
  const Millis now = loop_.clock().now();
  // The list is rebuilt from the entries that are not yet due. Each due entry is looked at once
  // and then dropped, whatever it shows.
  std::vector<FollowUp> waiting;
  for (const FollowUp& f : follow_ups_) {
    if (f.due > now) {
      waiting.push_back(f);
    } else if (f.launched) {
      const ProgramEnd end = f.launched->End();
      // A launched server still running after the delay is dropped without a line, since it did
      // not end early.
      if (end.how == ProgramEnd::How::Running) continue;
      const UString how = DescribeProgramEnd(end);
      Write(DiagnosticSeverity::Error,
            u"launch: the server started as pid " + to_ustring_unsigned(f.pid) +
                u" ended within 5 s of its start: " + how,
            u"the server ended within 5 s of its start: " + how);
    } else if (ops_.ProcessRunning(f.pid)) {
      // Reached only for a killed pid that still runs; one that has gone gives no line.
      Write(DiagnosticSeverity::Error,
            u"kill: pid " + to_ustring_unsigned(f.pid) + u" still runs 5 s after the kill",
            u"the server still runs 5 s after its kill");
    }
  }
  follow_ups_.swap(waiting);
  // With nothing left, the timer stays off until follow_up enables it again.
  if (follow_ups_.empty()) follow_up_timer_.set_enabled(false);
}

}  // namespace wardenix
