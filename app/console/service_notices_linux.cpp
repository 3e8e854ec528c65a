#include <systemd/sd-daemon.h>

#include <cstdint>
#include <string>

#include "app/console/service_notices.h"

namespace wardenix {

Millis service_watchdog_interval() {
  std::uint64_t usec = 0;
  // Also false when WATCHDOG_PID names another process: a server the
  // console started inherits the variables and must not ping for it.
  if (sd_watchdog_enabled(0, &usec) <= 0) return Millis{0};
  return Millis{static_cast<long long>(usec / 1000)};
}

void send_service_notice(std::string_view notice) {
  // Fails only where nobody listens or the socket is gone; the console goes
  // on either way, and a manager that misses pings restarts it.
  sd_notify(0, std::string(notice).c_str());
}

}  // namespace wardenix
