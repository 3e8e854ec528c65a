// Windows runs the console under no manager that listens.
#include "app/console/service_notices.h"

namespace wardenix {

Millis service_watchdog_interval() { return Millis{0}; }

void send_service_notice(std::string_view) {}

}  // namespace wardenix
