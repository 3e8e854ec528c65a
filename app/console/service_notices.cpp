/*
 * Sends the service manager its notices: a loop timer pings WATCHDOG=1, arm shows the window and
 * reports READY, and the sink wrapper turns each status-bearing diagnostic line into a STATUS
 * notice.
 */
#include "app/console/service_notices.h"

#include <algorithm>
#include <string>

#include "supervisor/principal_form.h"

namespace wardenix {

namespace {

// Half the manager's real interval, multiplied by the scale because the loop's clock runs that
// many times faster. For example, 10000 ms at scale 4 gives 5000 real ms, which is 20000 loop ms.
// Zero turns pinging off, and the floor of 1 keeps a tiny interval from becoming zero.
Millis ping_interval(double time_scale) {
  const Millis interval = service_watchdog_interval();
  if (interval <= Millis{0}) return Millis{0};
  const auto scaled = static_cast<long long>(static_cast<double>(interval.count()) / 2 * time_scale);
  return Millis{std::max(scaled, 1LL)};
}

}  // namespace

ServiceNotices::ServiceNotices(EventLoop& loop, double time_scale)
    : pinger_(loop, Millis{1}, false, [] { send_service_notice("WATCHDOG=1"); }) {
  const Millis interval = ping_interval(time_scale);
  if (interval == Millis{0}) return;
  pinger_.set_interval(interval);
  pinger_.set_enabled(true);
}

void ServiceNotices::arm(TfrmPrincipal& form) {
  form.FormShow();
  send_service_notice("READY=1\nSTATUS=no check yet: the database service is checked first");
}

DiagnosticSink with_service_status(DiagnosticSink next) {
  return [next = std::move(next)](const DiagnosticLine& line) {
    if (next) next(line);
    if (line.status.empty()) return;
    // A notice is lines of assignments: the status is one line.
    std::string text = to_utf8(line.status);
    std::replace(text.begin(), text.end(), '\n', ' ');
    send_service_notice("STATUS=" + text);
  };
}

}  // namespace wardenix
