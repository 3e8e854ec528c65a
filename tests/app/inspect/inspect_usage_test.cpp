// wardenix-inspect refusing what it cannot work with: every usage error names
// what is wrong on its first line, `config` tells the rez.ini it cannot read
// from the one that is not there, and the commands that connect refuse
// rez.ini values as `config` names them. No server is needed: each case ends
// before any connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/inspect/inspect_run.h"
#include "tests/support/temp_dir.h"

namespace wardenix {
namespace {

using testing::join;
using testing::RunResult;
namespace fs = std::filesystem;

// The first line, without the "\r" that Windows' text-mode standard error adds.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

class InspectRefusal : public ::testing::Test {
 protected:
  RunResult run(const std::string& arguments, const fs::path& program = {}) {
    return testing::run_inspect(temp_.path(), arguments, program);
  }
  // A folder of the test's own, made for `name`.
  fs::path folder(const std::string& name) {
    const fs::path path = temp_.path() / name;
    fs::create_directory(path);
    return path;
  }
  std::string quoted(const fs::path& path) { return join({"\"", testing::native_path(path.string()), "\""}); }

  testing::TempDir temp_;
};

TEST_F(InspectRefusal, EveryUsageErrorNamesWhatIsWrongFirst) {
  struct Case {
    std::string arguments;
    int status;
    std::string first;  // standard error's first line, after "wardenix-inspect: "
  };
  const std::vector<Case> cases = {
      {"", 2, "a command is needed"},
      {"--bogus", 2, "unknown option --bogus"},
      {"--help extra", 2, "--help takes no other arguments"},
      {"frobnicate", 2, "unknown command \"frobnicate\""},
      {"packet", 2, "packet needs a FILE"},
      {"packet A B", 2, "packet takes one argument; \"B\" is one too many"},
      {"config A B", 2, "config takes one argument; \"B\" is one too many"},
      {"config --bogus", 2, "unknown option --bogus"},
      {"service", 2, "service needs a NAME"},
      {"service \"\"", 2, "the service NAME is empty"},
      {"service a b", 2, "service takes one argument; \"b\" is one too many"},
      {"call", 2, "call needs a METHOD"},
      {"call --list extra", 2, "--list takes no other arguments, not \"extra\""},
      {"call --port 3063 --list", 2, "--list takes no other arguments"},
      {"call _GetHorario --port", 2, "--port needs a value, and goes before METHOD"},
      {"call _GetHorario --port 3063", 2, "--port goes before METHOD"},
      {"call _GetHorario --list", 2, "--list takes no other arguments"},
      {"call --port", 2, "--port needs a value"},
      {"call --host \"\" _GetHorario", 2, "the host is empty"},
      {"call --bogus _GetHorario", 2, "unknown option --bogus"},
      {"methods extra", 2, "methods takes no METHOD or other argument, not \"extra\""},
      {"methods --bogus", 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(first_line(result.err), join({"wardenix-inspect: ", c.first}));
    EXPECT_NE(result.err.find("usage: wardenix-inspect"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // The probe's usage errors are its UNKNOWN status line, as monitors read it.
  for (const auto& [arguments, why] : std::vector<std::pair<std::string, std::string>>{
           {"probe --bogus", "unknown option --bogus"},
           {"probe h 1 extra", "too many arguments"},
           {"probe \"\" 3063", "the host is empty"},
           {"probe --warn", "--warn needs a number of milliseconds"}}) {
    SCOPED_TRACE(arguments);
    const RunResult result = run(arguments);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(first_line(result.out), join({"PROBE UNKNOWN - usage error: ", why}));
  }
}

// DIR given wrong is the command's mistake (2); a missing rez.ini is the
// watchdog's ordinary case, its defaults (0); one it cannot read is a fault
// the administrator must mend (1), never OK.
TEST_F(InspectRefusal, ConfigTellsWhyItReadNoFile) {
  const fs::path missing = temp_.path() / "absent";
  const fs::path file = temp_.path() / "a-file";
  std::ofstream(file) << "[REZ]\n";
  const fs::path empty = folder("empty");
  const fs::path good = folder("good");
  std::ofstream(good / "rez.ini") << "[REZ]\nIPDS=127.0.0.1\nPORTADS=4000\n";
  const fs::path with_directory = folder("directory");
  fs::create_directory(with_directory / "rez.ini");
  const fs::path bad_port = folder("bad-port");
  std::ofstream(bad_port / "rez.ini") << "[REZ]\nIPDS=127.0.0.1\nPORTADS=70000\n";

  struct Case {
    std::string name;
    fs::path dir;
    int status;
    std::string err;   // standard error's first line; "" for none
    std::string last;  // standard output's last line; "" for none
  };
  const std::vector<Case> cases = {
      {"missing directory", missing, 2,
       join({"wardenix-inspect: ", testing::native_path(missing.string()), ": no such directory"}), ""},
      {"a file for DIR", file, 2,
       join({"wardenix-inspect: ", testing::native_path(file.string()), ": not a directory"}), ""},
      {"no rez.ini", empty, 0, "", "OK (no rez.ini: the watchdog runs on its defaults)"},
      {"good rez.ini", good, 0, "", "OK"},
      {"rez.ini a directory", with_directory, 1, "", "NOT USABLE"},
      {"port out of range", bad_port, 1, "", "NOT USABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(join({"config ", quoted(c.dir)}));
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(first_line(result.err), c.err);
    EXPECT_EQ(last_line(result.out), c.last) << result.out;
    EXPECT_EQ(result.out.find("OK") != std::string::npos, c.status == 0) << result.out;
    if (c.dir == with_directory) {
      EXPECT_NE(result.out.find("problem:  rez.ini cannot be read: it is a directory, not a file"),
                std::string::npos)
          << result.out;
    }
  }
  const RunResult json = run(join({"config ", quoted(with_directory), " --json"}));
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_NE(json.out.find(R"("file_state":"unreadable","file_problem":"it is a directory, not a file")"),
            std::string::npos)
      << json.out;
}

// A rez.ini the system refuses to open. Whoever may read every file (root,
// or Windows, where permission bits do not deny reading) cannot make one.
TEST_F(InspectRefusal, ConfigSaysARezIniItMayNotReadIsNotUsable) {
  const fs::path dir = folder("locked");
  std::ofstream(dir / "rez.ini") << "[REZ]\nPORTADS=4000\n";
  fs::permissions(dir / "rez.ini", fs::perms::none);
  if (std::ifstream(dir / "rez.ini").is_open()) {
    fs::permissions(dir / "rez.ini", fs::perms::owner_all);
    GTEST_SKIP() << "this user may read a file whose permissions deny it";
  }
  const RunResult result = run(join({"config ", quoted(dir)}));
  fs::permissions(dir / "rez.ini", fs::perms::owner_all);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("problem:  rez.ini cannot be read: Permission denied"), std::string::npos)
      << result.out;
  EXPECT_EQ(last_line(result.out), "NOT USABLE");
}

// call and methods read and check rez.ini as probe does: the same account of
// the value, before any connection (2 for call and methods, UNKNOWN for probe).
TEST_F(InspectRefusal, TheCommandsThatConnectRefuseRezIniAlike) {
  struct Case {
    std::string ini;
    std::string why;  // after "rez.ini (FILE): "
  };
  const std::vector<Case> cases = {
      {"[REZ]\nIPDS=127.0.0.1\nPORTADS=70000\n",
       "PORTADS: \"70000\" is not a port: a number from 1 to 65535 is needed"},
      {"[REZ]\nIPDS=\nPORTADS=3063\n", "IPDS: the host is empty"},
  };
  const fs::path dir = folder("program");
  const fs::path program = dir / fs::path(WARDENIX_INSPECT_EXE).filename();
  fs::copy_file(WARDENIX_INSPECT_EXE, program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::ofstream(dir / "rez.ini", std::ios::binary) << c.ini;
    const RunResult probe = run("probe", program);
    EXPECT_EQ(probe.exit_code, 3);
    const std::string account = first_line(probe.out).substr(std::string("PROBE UNKNOWN - ").size());
    EXPECT_EQ(account.rfind("rez.ini (", 0), 0u) << probe.out;
    EXPECT_TRUE(account.ends_with(join({"): ", c.why}))) << probe.out;
    for (const std::string command : {"call _GetHorario", "methods"}) {
      SCOPED_TRACE(command);
      const RunResult result = run(command, program);
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(first_line(result.err), join({"wardenix-inspect: ", account}));
      EXPECT_EQ(result.out, "");
    }
  }
}

}  // namespace
}  // namespace wardenix
