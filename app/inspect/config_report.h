#pragma once
// wardenix-inspect config: what the watchdog reads from rez.ini (its host and
// port, with the line each came from and how the file's text was read) and
// whether it can work with those values.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/inspect/json_writer.h"
#include "runtime/ustring.h"
#include "supervisor/ini_file.h"

namespace wardenix {

struct ConfigValue {
  const char* key = "";    // "IPDS" or "PORTADS"
  UString value;           // as the watchdog takes it
  std::size_t line = 0;    // 0: the key is missing and the default applies
  std::string problem;     // empty when the watchdog can use the value
};

// A missing rez.ini is the watchdog's ordinary case: it runs on its defaults.
// One it cannot read leaves it on them too, but not as the administrator meant.
enum class ConfigFileState { Read, Missing, Unreadable };

struct ConfigReport {
  UString file;
  bool file_read = false;  // false: missing or unreadable; the defaults apply
  ConfigFileState file_state = ConfigFileState::Missing;
  std::string file_problem;  // Unreadable: why
  IniEncoding encoding = IniEncoding::NoMark;
  ConfigValue host;
  ConfigValue port;

  bool usable() const { return file_problem.empty() && host.problem.empty() && port.problem.empty(); }
};

// The lookup's error text for a host that does not resolve, none when it does.
using HostResolver = std::function<std::optional<UString>(UStringView host)>;

// The rez.ini the watchdog reads: the one in this program's own directory.
UString own_config_file();

// Empty when the watchdog can use `port`, else why it cannot.
std::string port_problem(const UString& port);

// Empty when `directory` is one, else why not ("no such directory", "not a
// directory" or the system's text).
std::string directory_problem(const std::filesystem::path& directory);

// Reads `file` as the watchdog reads its rez.ini and judges the values.
ConfigReport check_config(const UString& file, const HostResolver& resolve);

// The one account of rez.ini values the commands cannot work with, as
// "rez.ini (FILE): KEY: WHY"; empty when `report` is usable.
std::string config_problem(const ConfigReport& report);

// One line per fact, for people.
std::string config_text(const ConfigReport& report);
void write_config_json(const ConfigReport& report, JsonWriter& json);

}  // namespace wardenix
