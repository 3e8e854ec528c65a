/*
 * Picks the address the diagnostic commands connect to and opens the connection there.
 * choose_address fills a missing host or port from the checked config file, and its problem
 * reports only the faults of values it actually takes from that file. The two-argument form reads
 * the watchdog's own file. connect_to_server applies the server settings, then the address, then
 * connects.
 */
#include "app/inspect/server_connection.h"

#include "app/inspect/config_report.h"
#include "supervisor/server_probe.h"

namespace wardenix {

AddressChoice choose_address(std::optional<UString> host, std::optional<UString> port,
                             const UString& config_file) {
  AddressChoice choice;
  if (!host || !port) {
    // The lookup given here answers nothing for any host, so the host's resolution is left to the
    // connect.
    ConfigReport config = check_config(config_file, [](UStringView) { return std::nullopt; });
    // A value given on the command line stands for the file's, faults and all.
    if (host) config.host.problem.clear();
    if (port) config.port.problem.clear();
    choice.problem = config_problem(config);
    if (!host) host = config.host.value;
    if (!port) port = config.port.value;
  }
  choice.address = {std::move(*host), std::move(*port)};
  return choice;
}

AddressChoice choose_address(std::optional<UString> host, std::optional<UString> port) {
  return choose_address(std::move(host), std::move(port), own_config_file());
}

void connect_to_server(TSQLConnection& connection, const ServerAddress& address) {
  configure_server_connection(connection);
  set_server_address(connection, address.host, address.port);
  connection.SetConnected(true);
}

}  // namespace wardenix
