#pragma once
// The connection the diagnostic commands open to the application server:
// the watchdog's own, to the host and port it would use.
#include <optional>
#include <string>

#include "datasnap/sql_connection.h"
#include "runtime/ustring.h"

namespace wardenix {

struct ServerAddress {
  UString host;
  UString port;
};

struct AddressChoice {
  ServerAddress address;
  std::string problem;  // empty when the address can be used; else config_problem's account
};

// The host and port given on the command line, else those the watchdog reads
// from `config_file` (its defaults when it is missing), checked as `config`
// checks them but for the host's lookup, which is the connect's business.
// Every command that connects chooses its address here.
AddressChoice choose_address(std::optional<UString> host, std::optional<UString> port,
                             const UString& config_file);
AddressChoice choose_address(std::optional<UString> host, std::optional<UString> port);

// Opens `connection` to `address` the way the window's CnxServer opens: the
// same driver and parameters, then the address. Failures raise as they come.
void connect_to_server(TSQLConnection& connection, const ServerAddress& address);

}  // namespace wardenix
