#pragma once
// The diagnostic stream: for the administrator, what each server check did
// and why, beside the activity log, whose texts stay as they are. Its lines
// come from the main thread and from the watchdogs; those that tell a
// check's outcome carry it in a few words for a status display too.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mainloop/event_loop.h"
#include "runtime/datetime.h"
#include "runtime/ustring.h"
#include "sysops/launch.h"
#include "sysops/termination.h"

namespace wardenix {

class SystemOps;
class TClientDataSet;

// What a line reports, as the place that writes it knows it: a step that
// went as it should, one that the watchdog acts against (a server it cannot
// reach or that fails its probe, a kill and the decision to kill or start),
// or one whose failure leaves the server down (a launch that failed, a
// server that ended at once, a kill that did not end it). Sinks that can
// show it do so (the Windows Event Log's event types); the text is the same.
enum class DiagnosticSeverity { Information, Warning, Error };

// A finished line as a sink takes it.
struct DiagnosticLine {
  DiagnosticSeverity severity = DiagnosticSeverity::Information;
  UString text;  // "yyyy-mm-dd hh:nn:ss " and what the line says
  // For a line that tells how a check ended, or what the watchdog does about
  // it: that outcome in a few words with its time, such as "last check
  // 04:23:21: the server answered (3 rows)", for a status display (systemd's
  // STATUS). Empty for the steps on the way.
  UString status;
};

// Takes each finished line; called from any thread, one line at a time.
using DiagnosticSink = std::function<void(const DiagnosticLine& line)>;

// The texts of the lines, without their time stamps; errors are named by
// DescribeError (runtime/error_code.h).
// For a connect that failed: what shows that the peer does not speak the
// server's protocol (its answer does not parse, as an HTTP server's or
// random bytes), or none when the failure says nothing of the kind (a
// refused or closed connection, a socket error).
std::optional<UString> describe_foreign_answer(const std::exception& error);
// "the peer at ADDRESS does not speak the server's protocol", then ": " and
// what describe_foreign_answer found, where it is given.
UString describe_foreign_peer(UStringView address, UStringView foreign_answer);
// A connect that failed: "cannot connect to ADDRESS: " and the error, or
// describe_foreign_peer's words for a peer that does not speak the protocol.
// The stream and the diagnostic commands say it alike.
UString describe_connect_failure(UStringView address, const std::exception& error);
UString describe_dataset(const TClientDataSet& dataset);
// "N rows", of an open dataset.
UString describe_rows(const TClientDataSet& dataset);
UString describe_termination(UStringView image_name, const TerminationReport& report);
// What a kill did, as its line says it after "kill: ".
UString describe_kill_result(UStringView image_name, const TerminationReport& report);
UString describe_launch(UStringView command_line, const LaunchOutcome& outcome);
// A service and its state as the service state query gives it, with the
// state's meaning: "NAME: 1 (stopped)".
UString describe_service_state(UStringView service_name, std::int32_t state);
// What a kill's line reports: an error when a process may still run.
DiagnosticSeverity termination_severity(const TerminationReport& report);
// What a failed database check reports: a warning while a service is on its
// way to running, else an error, as the server then goes unsupervised.
DiagnosticSeverity database_check_severity(std::int32_t default_state, std::int32_t other_state);

class DiagnosticStream {
 public:
  // How long after a launch or a kill the processes concerned are looked at
  // again, so that a server that ends at once, or one that outlives its
  // kill, is named.
  static constexpr Millis kFollowUpDelay{5000};

  // An empty sink turns the stream off: nothing is formatted or followed up.
  DiagnosticStream(EventLoop& loop, SystemOps& ops, FormatSettings formats, DiagnosticSink sink);
  DiagnosticStream(const DiagnosticStream&) = delete;
  DiagnosticStream& operator=(const DiagnosticStream&) = delete;

  bool enabled() const { return static_cast<bool>(sink_); }
  // Any thread: writes `text` stamped with the clock's local time. A line
  // that tells a check's outcome gives it in a few words as `outcome`.
  void Write(DiagnosticSeverity severity, UStringView text, UStringView outcome = {});

  // Any thread: launch and kill through the system operations, with their
  // lines and follow-ups.
  LaunchOutcome Launch(UStringView command_line);
  TerminationReport Terminate(UStringView image_name);

 private:
  struct FollowUp {
    Millis due;
    std::uint32_t pid;
    std::shared_ptr<StartedProgram> launched;  // none: a killed process
  };
  void follow_up(std::vector<FollowUp> follow_ups);
  void check_follow_ups();

  EventLoop& loop_;
  SystemOps& ops_;
  // Work handed to the main thread runs only while the stream is there.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  const FormatSettings formats_;
  const DiagnosticSink sink_;
  // Main thread only.
  Timer follow_up_timer_;
  std::vector<FollowUp> follow_ups_;
};

}  // namespace wardenix
