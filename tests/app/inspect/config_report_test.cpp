// wardenix-inspect config: the values the watchdog would read, where each came
// from, and the ones it cannot work with.
#include "app/inspect/config_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/inspect/join_text.h"
#include "app/inspect/server_connection.h"
#include "tests/support/temp_dir.h"

namespace wardenix {
namespace {

// Only "nowhere.invalid" fails to resolve: no test asks a real resolver.
std::optional<UString> fake_resolve(UStringView host) {
  // An engaged optional is the resolver's error text, which the report quotes after "does not
  // resolve: "; nullopt means the host resolved.
  if (host == u"nowhere.invalid") return UString(u"Name or service not known");
  return std::nullopt;
}

struct ConfigCheck : ::testing::Test {
  testing::TempDir temp;
  // temp is declared before file, so it is already constructed when temp.path() is called here;
  // swapping the two members would read an unbuilt directory.
  UString file = from_utf8((temp.path() / "rez.ini").string());

  ConfigReport check(const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, before check_config opens the
    // file; binary mode keeps "\r\n" and other bytes exactly as given.
    std::ofstream(temp.path() / "rez.ini", std::ios::binary) << bytes;
    return check_config(file, fake_resolve);
  }
};

TEST_F(ConfigCheck, JudgesEachValue) {
  // One row per rez.ini variant, with the value and problem expected for each of the two keys.
  struct Case {
    const char* name;
    std::string ini;
    const char16_t* host;
    const char16_t* port;
    const char* host_problem;  // a part of the problem's text; "" for none
    const char* port_problem;
  };
  // A case that leaves a key out expects its default, localhost or 3063, with no problem; a port
  // must be a plain number from 1 to 65535, so "-1", "0", "99999", "abc" and "" are all refused.
  const Case cases[] = {
      {"good values", "[REZ]\nIPDS=srv1\nPORTADS=3063\n", u"srv1", u"3063", "", ""},
      {"lowest and highest port", "[REZ]\nPORTADS=1\n", u"localhost", u"1", "", ""},
      {"highest port", "[REZ]\nPORTADS=65535\n", u"localhost", u"65535", "", ""},
      {"port that is no number", "[REZ]\nPORTADS=abc\n", u"localhost", u"abc", "", "1 to 65535"},
      {"port 0", "[REZ]\nPORTADS=0\n", u"localhost", u"0", "", "1 to 65535"},
      {"port too large", "[REZ]\nPORTADS=99999\n", u"localhost", u"99999", "", "1 to 65535"},
      {"port with a sign", "[REZ]\nPORTADS=-1\n", u"localhost", u"-1", "", "1 to 65535"},
      {"empty port", "[REZ]\nPORTADS=\n", u"localhost", u"", "", "1 to 65535"},
      {"host that does not resolve", "[REZ]\nIPDS=nowhere.invalid\n", u"nowhere.invalid", u"3063",
       "does not resolve: Name or service not known", ""},
      {"empty host", "[REZ]\nIPDS=\n", u"", u"3063", "empty", ""},
  };
  for (const auto& c : cases) {
    const ConfigReport report = check(c.ini);
    EXPECT_EQ(report.host.value, c.host) << c.name;
    EXPECT_EQ(report.port.value, c.port) << c.name;
    // find("") returns 0, so this check always passes when no problem is expected; the emptiness
    // check below is what then requires the problem to be empty.
    EXPECT_NE(report.host.problem.find(c.host_problem), std::string::npos) << c.name;
    EXPECT_NE(report.port.problem.find(c.port_problem), std::string::npos) << c.name;
    EXPECT_EQ(report.host.problem.empty(), *c.host_problem == '\0') << c.name;
    EXPECT_EQ(report.port.problem.empty(), *c.port_problem == '\0') << c.name;
    // In these cases usable() is true exactly when neither key has a problem.
    EXPECT_EQ(report.usable(), *c.host_problem == '\0' && *c.port_problem == '\0') << c.name;
  }
}

TEST_F(ConfigCheck, TellsWhereEachValueCameFrom) {
  const ConfigReport report = check("\xEF\xBB\xBF; watchdog\r\n[REZ]\r\nPORTADS=4000\r\n");
  EXPECT_TRUE(report.file_read);
  EXPECT_EQ(report.encoding, IniEncoding::Utf8Mark);
  EXPECT_EQ(report.port.line, 3u);
  EXPECT_EQ(report.host.line, 0u);  // missing: the default
  EXPECT_EQ(report.host.value, u"localhost");
  const std::string text = config_text(report);
  // The key and its colon are padded to ten characters, so both values start in the same column.
  EXPECT_NE(text.find("PORTADS:  \"4000\" (line 3)"), std::string::npos) << text;
  EXPECT_NE(text.find("IPDS:     \"localhost\" (the default: the key is missing)"), std::string::npos) << text;
  EXPECT_NE(text.find("UTF-8 with a byte-order mark"), std::string::npos) << text;

  JsonWriter json;
  write_config_json(report, json);
  // Each key is an object with its value, its line and its problem, where null means no problem.
  EXPECT_NE(json.text().find(R"("PORTADS":{"value":"4000","line":3,"problem":null})"), std::string::npos)
      << json.text();
  EXPECT_NE(json.text().find(R"("usable":true)"), std::string::npos) << json.text();
}

TEST_F(ConfigCheck, MissingFileGivesTheDefaults) {
  // The ".absent" name is never created, so the file state is Missing, not Unreadable.
  const ConfigReport report = check_config(file + u".absent", fake_resolve);
  EXPECT_FALSE(report.file_read);
  EXPECT_EQ(report.file_state, ConfigFileState::Missing);
  EXPECT_EQ(report.host.value, u"localhost");
  EXPECT_EQ(report.port.value, u"3063");
  EXPECT_TRUE(report.usable());
  const std::string text = config_text(report);
  EXPECT_NE(text.find("(no such file: the watchdog's defaults apply)"), std::string::npos) << text;
  // The last line of the text is the verdict, and a missing file still ends in OK.
  EXPECT_TRUE(text.ends_with("\nOK (no rez.ini: the watchdog runs on its defaults)\n")) << text;
}

// The watchdog falls back on its defaults for a rez.ini it cannot read, as
// for a missing one; the administrator must hear that it was not read.
TEST_F(ConfigCheck, AFileThatCannotBeReadIsNotUsable) {
  // A directory at the rez.ini path exists but cannot be read as a file, which gives Unreadable
  // rather than Missing.
  std::filesystem::create_directory(temp.path() / "rez.ini");
  const ConfigReport report = check_config(file, fake_resolve);
  EXPECT_FALSE(report.file_read);
  EXPECT_EQ(report.file_state, ConfigFileState::Unreadable);
  EXPECT_EQ(report.file_problem, "it is a directory, not a file");
  EXPECT_FALSE(report.usable());
  // The problem has the form "rez.ini (PATH): cannot be read: REASON", with the path in UTF-8.
  EXPECT_EQ(config_problem(report), join({"rez.ini (", to_utf8(file), "): cannot be read: it is a directory, not a file"}));
  const std::string text = config_text(report);
  EXPECT_EQ(text.find("OK"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nNOT USABLE\n")) << text;
}

// The address of every command that connects: what the command line gives,
// else rez.ini's value, refused as `config` names it when it cannot be used;
// a value given stands for the file's, faults and all.
TEST_F(ConfigCheck, TheCommandsChooseTheirAddressAlike) {
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no rez.ini
    std::optional<UString> host;
    std::optional<UString> port;
    const char16_t* chosen_host;
    const char16_t* chosen_port;
    std::string problem;  // after "rez.ini (FILE): "; "" for none
  };
  // Keys and sections match regardless of case. A value given on the command line replaces the
  // file's, so that value's fault drops out of the problem. When both values are given, the file's
  // faults are not reported at all.
  const Case cases[] = {
      {"no file: the defaults", nullptr, {}, {}, u"localhost", u"3063", ""},
      {"the file's values", "[rez]\nipds=srv1\nportads=4000\n", {}, {}, u"srv1", u"4000", ""},
      {"port out of range", "[REZ]\nPORTADS=70000\n", {}, {}, u"localhost", u"70000",
       "PORTADS: \"70000\" is not a port: a number from 1 to 65535 is needed"},
      {"empty host", "[REZ]\nIPDS=\n", {}, {}, u"", u"3063", "IPDS: the host is empty"},
      {"port given over a bad one", "[REZ]\nIPDS=srv1\nPORTADS=70000\n", {}, u"5000", u"srv1", u"5000", ""},
      {"host given over an empty one", "[REZ]\nIPDS=\n", u"srv2", {}, u"srv2", u"3063", ""},
      {"both given: the file is not read", "[REZ]\nIPDS=\nPORTADS=x\n", u"srv3", u"1", u"srv3", u"1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first so that a case without one does not see the file the case before
    // it wrote; removing a missing path is not an error.
    std::filesystem::remove(temp.path() / "rez.ini");
    if (c.ini) std::ofstream(temp.path() / "rez.ini", std::ios::binary) << c.ini;
    const AddressChoice choice = choose_address(c.host, c.port, file);
    EXPECT_EQ(choice.address.host, c.chosen_host);
    EXPECT_EQ(choice.address.port, c.chosen_port);
    // The "rez.ini (PATH): " prefix is added only when a problem is expected.
    EXPECT_EQ(choice.problem, c.problem.empty() ? "" : join({"rez.ini (", to_utf8(file), "): ", c.problem}));
  }
}

}  // namespace
}  // namespace wardenix
