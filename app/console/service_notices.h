#pragma once
// What the console tells the service manager that started it (systemd's
// notify socket, under Type=notify): READY once its cycle is armed, WATCHDOG
// while its main loop turns, and STATUS, the last check's outcome as the
// diagnostic stream tells it, for `systemctl status`. Where no manager
// listens (no NOTIFY_SOCKET), and on Windows, nothing is sent.
#include <string_view>

#include "mainloop/event_loop.h"
#include "supervisor/diagnostics.h"

namespace wardenix {

class TfrmPrincipal;

// The real time within which the manager wants to hear WATCHDOG=1 from this
// process; zero when it wants nothing.
Millis service_watchdog_interval();
// Sends one notice ("READY=1", "STATUS=...") to the manager, if one listens.
void send_service_notice(std::string_view notice);

// A diagnostic sink that hands each line to `next` (none: the stream is not
// printed), then makes a line that tells a check's outcome the status. The
// stream's lines are made whether or not they are printed, so the status
// does not depend on them being shown.
DiagnosticSink with_service_status(DiagnosticSink next);

class ServiceNotices {
 public:
  // `time_scale`: how many times faster than real time the loop's clock runs,
  // so that the pings keep the manager's real-time interval. They come from
  // a timer of the loop, at half that interval: a loop held in one handler
  // sends none, and the manager restarts the console.
  ServiceNotices(EventLoop& loop, double time_scale);
  ServiceNotices(const ServiceNotices&) = delete;
  ServiceNotices& operator=(const ServiceNotices&) = delete;

  // Runs the window's show step, which arms the cycle, then tells READY,
  // with the status that no check has run yet.
  void arm(TfrmPrincipal& form);

 private:
  Timer pinger_;
};

}  // namespace wardenix
