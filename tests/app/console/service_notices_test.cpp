// The console's notices to systemd, received on a notify socket of the
// test's own, with the window and its loop on a virtual clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/console/service_notices.h"
#include "sysops/system_error.h"
#include "tests/supervisor/form_fixture.h"
#include "tests/support/temp_dir.h"

namespace wardenix::testing {
namespace {

using namespace std::chrono_literals;

// A datagram socket where systemd's would be, named by the variables the
// code under test reads, for the test's own process.
class NotifySocket {
 public:
  explicit NotifySocket(Millis watchdog) {
    const std::string path = (dir_.path() / "notify").string();
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    setenv("WATCHDOG_USEC", std::to_string(watchdog.count() * 1000).c_str(), 1);
    setenv("WATCHDOG_PID", std::to_string(getpid()).c_str(), 1);
  }
  ~NotifySocket() {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
    close(socket_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The notices that arrived since the last call, oldest first. The socket
  // queues only a few (net.unix.max_dgram_qlen) before a sender blocks.
  std::vector<std::string> take() {
    std::vector<std::string> notices;
    char buffer[4096];
    ssize_t size = 0;
    while ((size = recv(socket_, buffer, sizeof buffer, 0)) >= 0) notices.emplace_back(buffer, size);
    return notices;
  }
  // How many of the notices that arrived since the last call are pings.
  int pings() {
    int count = 0;
    for (const auto& notice : take()) count += notice == "WATCHDOG=1";
    return count;
  }

 private:
  TempDir dir_;
  int socket_ = -1;
};

constexpr Millis kWatchdog = 10s;

TEST(ServiceNotices, ATurningLoopPingsWithinEveryInterval) {
  NotifySocket manager(kWatchdog);
  VirtualClock clock;
  EventLoop loop(clock);
  ServiceNotices notices(loop, 1.0);
  // Each window as long as the interval, the first from the start, holds a
  // ping: one that came only at the interval's end would be too late.
  for (int interval = 1; interval <= 6; ++interval) {
    loop.run_until(interval * kWatchdog - 1ms);
    EXPECT_GE(manager.pings(), 1) << "no ping in interval " << interval;
  }
}

TEST(ServiceNotices, AHeldLoopSendsNoPingUntilItTurnsAgain) {
  NotifySocket manager(kWatchdog);
  VirtualClock clock;
  EventLoop loop(clock);
  ServiceNotices notices(loop, 1.0);
  loop.run_until(kWatchdog);
  ASSERT_GE(manager.pings(), 1);

  // A handler that blocks the loop for three intervals, as a bus call that
  // never returns would; a thread of the clock looks at the socket while
  // it blocks.
  int pings_while_held = -1;
  clock.start_thread([&] {
    clock.sleep_for(3 * kWatchdog - 1ms);
    pings_while_held = manager.pings();
  });
  loop.post([&] { clock.sleep_for(3 * kWatchdog); });
  loop.run_until(4 * kWatchdog + 1ms);
  ASSERT_TRUE(clock.wait_for_threads(kNoDeadline));
  EXPECT_EQ(pings_while_held, 0);
  EXPECT_GE(manager.pings(), 1) << "the loop turns again, and pings again";
}

TEST(ServiceNotices, NoManagerWantsNoPings) {
  NotifySocket manager(kWatchdog);
  setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);  // another process's
  VirtualClock clock;
  EventLoop loop(clock);
  ServiceNotices notices(loop, 1.0);
  loop.run_until(3 * kWatchdog);
  EXPECT_EQ(manager.pings(), 0);
}

TEST(ServiceNotices, AScaledClockKeepsTheManagersRealTimeInterval) {
  NotifySocket manager(kWatchdog);
  VirtualClock clock;
  EventLoop loop(clock);
  ServiceNotices notices(loop, 50.0);  // 10 s of real time are 500 s of the clock
  int pings = 0;
  for (int step = 1; step <= 50; ++step) {
    loop.run_until(step * kWatchdog);
    pings += manager.pings();
  }
  EXPECT_GE(pings, 1);
  EXPECT_LE(pings, 2);
}

// A window whose cycle is armed through the notices.
struct ArmedWindow : FormFixture {
  NotifySocket manager{kWatchdog};
  ServiceNotices notices{loop, 1.0};
};

TEST_F(ArmedWindow, ReadyComesOnceTheCycleIsArmed) {
  start();
  EXPECT_TRUE(manager.take().empty());
  app.HandleEvent([&] { notices.arm(*form); });
  EXPECT_TRUE(form->tmIniciar.enabled());
  const std::string ready = "READY=1\nSTATUS=no check yet: the database service is checked first";
  EXPECT_EQ(manager.take(), (std::vector<std::string>{ready}));
}

// The status is the outcome of each check as the diagnostic stream tells it,
// with its time (virtual time 0 is 00:00:00): the database check (the first
// at 60 s), the server's check (from 102 s) and what the watchdogs do about a
// server that fails it; the steps on the way change nothing. It does not
// depend on the stream being printed (--quiet), and the printer still gets
// every line.
TEST(ServiceNotices, StatusIsTheLastChecksOutcome) {
  using Mode = StandInServer::Mode;
  using Call = StandInServer::Call;
  const std::string no_kestrane =
      "FirebirdServerFirebird_21_Kestrane: -1 (the service cannot be opened: not installed, or no "
      "right to query it)";
  struct Case {
    const char* name;
    int database_state;
    bool running;
    Mode mode;
    Call call;
    bool unkillable;
    bool ends_at_start;
    long long until;
    std::vector<std::string> statuses;
  };
  const std::vector<Case> cases = {
      {"database stopped", 1, true, Mode::Accept, Call::Answer, false, false, 60000,
       {"last check 00:01:00: no database service runs: FirebirdServerDefaultInstance: 1 "
        "(stopped); " + no_kestrane}},
      {"database starting", 2, true, Mode::Accept, Call::Answer, false, false, 60000,
       {"last check 00:01:00: waiting for the database service: FirebirdServerDefaultInstance: 2 "
        "(start pending); " + no_kestrane}},
      {"answering server", 4, true, Mode::Accept, Call::Answer, false, false, 102000,
       {"last check 00:01:42: the server answered (1 rows)"}},
      {"null answer, rows through the provider link", 4, true, Mode::Accept, Call::Null, false,
       false, 104000,
       {"last check 00:01:44: the server answered through the provider link (1 rows)"}},
      {"missing server, started and ended at once", 4, false, Mode::Accept, Call::Answer, false,
       true, 127000,
       {"last check 00:01:42: cannot connect to localhost:3063",
        "last check 00:02:02: the server did not run: starting it",
        "last check 00:02:07: the server ended within 5 s of its start: " +
            to_utf8(DescribeProgramEnd({ProgramEnd::How::Exited, 1}))}},
      {"refusing server that cannot be killed", 4, true, Mode::Refuse, Call::Answer, true, false,
       122000,
       {"last check 00:01:42: cannot connect to localhost:3063",
        "last check 00:02:02: the server did not accept the connection: killing it",
        "last check 00:02:02: the kill failed: DAZEVAVIZ.EXE with its descendants: pid 4242 not "
        "killed (" + to_utf8(SystemErrorText(StandInOps::kNotPermitted)) + ")"}},
      {"failing probe, killed", 4, true, Mode::Accept, Call::Fail, false, false, 163999,
       {"last check 00:01:42: the probe failed: TDBXError 0: query failed",
        "last check 00:02:22: the probe failed: TDBXError 0: query failed",
        "last check 00:02:24: the server did not answer the probe: killing it, and starting it "
        "again in 20 s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pings far apart: the socket takes only a few notices before it is read.
    NotifySocket manager(std::chrono::hours(1));
    StandInWorld world;
    world.ops.set_service(u"FirebirdServerDefaultInstance", c.database_state);
    world.server.running = c.running;
    world.server.mode = c.mode;
    world.server.call = c.call;
    world.server.unkillable = c.unkillable;
    world.server.ends_at_start = c.ends_at_start;
    std::mutex printed_mutex;
    std::vector<std::string> printed;  // the statuses of the lines the printer got
    world.start_window(with_service_status([&](const DiagnosticLine& line) {
      std::lock_guard lock(printed_mutex);
      if (!line.status.empty()) printed.push_back(to_utf8(line.status));
    }));
    ServiceNotices notices(world.loop, 1.0);
    world.app.HandleEvent([&] { notices.arm(*world.form); });
    world.loop.run_until(Millis(c.until));
    world.end();
    std::vector<std::string> statuses;
    for (const auto& notice : manager.take()) {
      if (notice.rfind("STATUS=", 0) == 0) statuses.push_back(notice.substr(7));
    }
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(printed, c.statuses);
  }
}

// Without a printer (--quiet) the lines are still made, and give the status.
TEST(ServiceNotices, AQuietStreamStillGivesTheStatus) {
  NotifySocket manager(std::chrono::hours(1));
  StandInWorld world;
  world.ops.set_service(u"FirebirdServerDefaultInstance", 4);
  world.server.running = true;
  world.start_window(with_service_status({}));
  world.loop.run_until(Millis(102000));
  world.end();
  EXPECT_EQ(manager.take(),
            (std::vector<std::string>{"STATUS=last check 00:01:42: the server answered (1 rows)"}));
}

}  // namespace
}  // namespace wardenix::testing
