/*
 * Renders a ServiceReport as text or as JSON. The text gives the name, the state number and its
 * meaning, plus a line naming the systemd unit on builds other than Windows. The JSON also carries
 * running(), which is true only for state 4.
 */
#include "app/inspect/service_report.h"

#include "sysops/service_state.h"

namespace wardenix {

std::string service_text(const ServiceReport& report) {
  std::string out = to_utf8(report.name);
  out.append(": ").append(std::to_string(report.state)).append(" (");
  out.append(to_utf8(ServiceStateMeaning(report.state))).append(")\n");
#ifndef _WIN32
  out.append("asked: the systemd unit ").append(to_utf8(report.name)).append(".service on the system bus\n");
#endif
  return out;
}

void write_service_json(const ServiceReport& report, JsonWriter& json) {
  json.begin_object();
  json.key("service").string(to_utf8(report.name));
  json.key("state").integer(report.state);
  json.key("meaning").string(to_utf8(ServiceStateMeaning(report.state)));
  json.key("running").boolean(report.running());
  json.end_object();
}

}  // namespace wardenix
