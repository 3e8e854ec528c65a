// The trial server as a program: its fault modes seen from a client.
#include <gtest/gtest.h>

#include "sysops/process_check.h"
#include "tests/trialserver/harness/private_processes.h"
#include "tests/trialserver/harness/trial_harness.h"
#include "trialserver/socket.h"

namespace wardenix::trial {
namespace {

using namespace std::chrono_literals;
using testing::TrialProcess;
namespace fs = std::filesystem;

// Bytes that the tests send only to see that no answer comes back.
constexpr std::byte kHello[] = {std::byte{'h'}, std::byte{'i'}};

class TrialServer : public ::testing::Test {
 protected:
  // Starts a trial server on a free port; returns the port, 0 on failure.
  std::uint16_t start(std::vector<std::string> arguments) {
    // A port file per server, port0, port1 and so on, so servers started in one test never read
    // each other's port.
    const fs::path port_file = dir_.path() / ("port" + std::to_string(servers_.size()));
    // Port 0 lets the system pick a free port, which the server writes to the port file;
    // --exit-after 120 bounds its life.
    for (const char* extra : {"--port", "0", "--exit-after", "120", "--port-file"}) {
      arguments.push_back(extra);
    }
    arguments.push_back(port_file.string());
    // servers_ keeps each process until the fixture is destroyed, which ends it.
    servers_.push_back(std::make_unique<TrialProcess>(testing::trial_server_path(), arguments));
    // 0 when no port came within 20 s, stretched by WARDENIX_WAIT_FACTOR.
    return testing::read_port_file(port_file, 20s);
  }

  const fs::path& dir() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
  std::vector<std::unique_ptr<TrialProcess>> servers_;
};

// The peer closed (or reset) the connection.
bool closed_by_peer(Connection& connection) {
  std::byte buffer[16];
  // A close reads 0 and a reset reads less; data arriving instead, or nothing within 10 s, counts
  // as not closed.
  return connection.wait_readable(10s) && connection.receive(buffer) <= 0;
}

TEST_F(TrialServer, AcceptingAndHangingServersKeepConnectionsOpenWithoutAnswering) {
  for (const char* mode : {"accept", "hang"}) {
    SCOPED_TRACE(mode);
    const std::uint16_t port = start({"--mode", mode});
    ASSERT_NE(port, 0);
    auto first = connect_loopback(port);
    auto second = connect_loopback(port);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->send_all(kHello));
    // The first connection waits 300 ms for an answer to the hello; the second only 10 ms, since
    // that time has already passed for it too.
    EXPECT_FALSE(first->wait_readable(300ms));
    EXPECT_FALSE(second->wait_readable(10ms));
  }
}

TEST_F(TrialServer, RefusingServerClosesEachConnectionAtOnce) {
  const std::uint16_t port = start({"--mode", "refuse"});
  ASSERT_NE(port, 0);
  // A second connection shows the server keeps refusing, not just closing once.
  for (int i = 0; i < 2; ++i) {
    auto connection = connect_loopback(port);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(closed_by_peer(*connection));
  }
}

TEST_F(TrialServer, EndsByItselfWhenItsTimeIsUp) {
  // Started directly, not through start, so that the one-second limit is the only one given.
  TrialProcess server(testing::trial_server_path(), {"--port", "0", "--exit-after", "1"});
  ASSERT_TRUE(server.started());
  // A timed end exits with 0.
  EXPECT_EQ(server.wait_for_exit(30s), 0);
}

TEST_F(TrialServer, FailsWhenItsPortIsTaken) {
  const std::uint16_t port = start({});
  ASSERT_NE(port, 0);
  // The same port without --port 0: listening fails and the server exits with 1, the status also
  // seen at an address the machine lacks.
  TrialProcess second(testing::trial_server_path(),
                      {"--port", std::to_string(port), "--exit-after", "120"});
  EXPECT_EQ(second.wait_for_exit(30s), 1);
}

// Only the address it is told, loopback's 127.0.0.1 by default, takes
// connections: 127.0.0.2 is on the loopback interface as well, so reaching
// it or not tells a server on one address from one on every interface.
TEST_F(TrialServer, TakesConnectionsOnLoopbackUnlessToldOtherwise) {
  constexpr Reach kOne = Reach::Loopback;
  constexpr Reach kTwo{0x7F000002};
  struct Case {
    std::vector<std::string> arguments;
    bool one_reached;
    bool two_reached;
  };
  const Case cases[] = {
      {{}, true, false},
      {{"--listen", "127.0.0.1"}, true, false},
      {{"--listen", "127.0.0.2"}, false, true},
      {{"--listen", "0.0.0.0"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "default" : c.arguments.back());
    const std::uint16_t port = start(c.arguments);
    ASSERT_NE(port, 0);
    EXPECT_EQ(connect_to(kOne, port) != nullptr, c.one_reached);
    EXPECT_EQ(connect_to(kTwo, port) != nullptr, c.two_reached);
  }
}

TEST_F(TrialServer, FailsAtAnAddressThisMachineDoesNotHave) {
  // 192.0.2.0/24 is kept for documentation: no machine has it.
  TrialProcess server(testing::trial_server_path(),
                      {"--listen", "192.0.2.1", "--port", "0", "--exit-after", "120"});
  EXPECT_EQ(server.wait_for_exit(30s), 1);
}

TEST_F(TrialServer, ReportsCommandLineMistakesAndHelp) {
  TrialProcess wrong(testing::trial_server_path(), {"--mode", "sleepy"});
  // Command-line mistakes, including an unknown --listen host and a missing child image, exit with
  // 2; --help exits with 0.
  EXPECT_EQ(wrong.wait_for_exit(30s), 2);
  TrialProcess nowhere(testing::trial_server_path(), {"--listen", "localhost"});
  EXPECT_EQ(nowhere.wait_for_exit(30s), 2);
  TrialProcess help(testing::trial_server_path(), {"--help"});
  EXPECT_EQ(help.wait_for_exit(30s), 0);
  TrialProcess no_child(testing::trial_server_path(),
                        {"--port", "0", "--exit-after", "120", "--spawn-child", "--child-image",
                         (dir() / "MISSING.EXE").string()});
  EXPECT_EQ(no_child.wait_for_exit(30s), 2);
}

TEST_F(TrialServer, StartsAChildOfTheGivenImage) {
  WARDENIX_REQUIRE_PRIVATE_PROCESSES();  // finds and ends the child by its name
  // A copy under a name of its own, so finding and ending TRIALCHILD.EXE touches only the child
  // and not the servers.
  const fs::path child = testing::copy_trial_server(dir(), "TRIALCHILD.EXE");
  ASSERT_NE(start({"--spawn-child", "--child-image", child.string()}), 0);
  // The child may appear some time after the server has written its port, hence the wait.
  EXPECT_TRUE(testing::wait_until([] { return VerificaProcesso(u"TRIALCHILD.EXE") != 0; }, 10s));
  // The fixture ends only the servers it started, so the child is ended here by name.
  EXPECT_TRUE(testing::end_processes_named(u"TRIALCHILD.EXE", 30s));
}

TEST_F(TrialServer, StartedWithoutArgumentsTakesThemFromTheFileBesideIt) {
  // write_arguments_file puts DAZEVAVIZ.ARGS in the same directory as this copy.
  const fs::path program = testing::copy_trial_server(dir(), "DAZEVAVIZ.EXE");
  const fs::path port_file = dir() / "port-from-file";
  testing::write_arguments_file(dir(), {"--port", "0", "--exit-after", "120", "--port-file",
                                        port_file.string()});
  // With no arguments at all, the port file can only come from the arguments file.
  const TrialProcess server(program, {});
  ASSERT_TRUE(server.started());
  const std::uint16_t port = testing::read_port_file(port_file, 20s);
  ASSERT_NE(port, 0);
  // Reaching the port read from the file shows the file's options were used.
  EXPECT_TRUE(connect_loopback(port));
}

}  // namespace
}  // namespace wardenix::trial
