// The console's notices to systemd, received on a notify socket of the
// test's own, with the window and its loop on a virtual clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console/service_notices.h"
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
  EXPECT_EQ(manager.take(), (std::vector<std::string>{"READY=1"}));
}

TEST(ServiceNotices, StatusFollowsTheCheckOutcomeLineByLine) {
  struct Case {
    int database_state;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {4, "00:01:00: Firebird Default OK"},
      {1, "00:01:00: Problemas com o Firebird. Verifique"},
  };
  for (const auto& c : cases) {
    // Pings far apart: the socket takes only a few notices before it is read.
    NotifySocket manager(std::chrono::hours(1));
    StandInWorld world;
    world.ops.set_service(u"FirebirdServerDefaultInstance", c.database_state);
    world.start_window({});
    std::vector<std::string> expected;
    world.form->mmLog.on_added = [&](const UString& line) {
      expected.push_back("STATUS=" + to_utf8(line));
    };
    ServiceNotices notices(world.loop, 1.0);
    world.app.HandleEvent([&] { notices.arm(*world.form); });
    world.loop.run_until(60000ms);
    std::vector<std::string> statuses;
    for (const auto& notice : manager.take()) {
      if (notice.rfind("STATUS=", 0) == 0) statuses.push_back(notice);
    }
    // Each line the log's own handler still gets is the status in turn.
    EXPECT_EQ(statuses, expected) << c.database_state;
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "STATUS=" + c.outcome), statuses.end())
        << c.database_state;
  }
}

}  // namespace
}  // namespace wardenix::testing
