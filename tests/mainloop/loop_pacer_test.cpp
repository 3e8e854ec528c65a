// A window system's loop driving the event loop through the pacer, in
// virtual time: the window system here is a queue that the test thread pumps.
#include "mainloop/loop_pacer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "mainloop/virtual_clock.h"

namespace wardenix {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::pair<std::string, long long>>;

// Like a real one, it tells the pacer when its loop waits and when it wakes,
// and which of others' messages wait in its queue; the pacer's own wake it
// takes as the real ones do, as a message the pacer is not told of. Its loop
// is as slow to see that wake as a loop may be: it arrives only once the
// pacer's helper has let go of time, so that time the pacer does not hold for
// the wake passes it by.
struct WindowSystem {
  struct Message {
    std::function<void()> handle;
    bool others = true;  // posted by others, not the pacer's wake
  };
  LoopPacer* pacer = nullptr;
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<Message> queue;
  std::vector<Message> arriving;  // wakes posted, not yet in the queue
  bool quit = false;

  void post(std::function<void()> message) {
    std::lock_guard lock(mutex);
    pacer->message_posted();
    queue.push_back({std::move(message), true});
    posted.notify_all();
  }
  // The pacer's wake: the pacer holds time for it until it is handled.
  void post_wake(std::function<void()> message) {
    std::lock_guard lock(mutex);
    arriving.push_back({std::move(message), false});
  }
  // The helper has let go of time: the wakes it posted reach the queue.
  void wakes_arrive() {
    std::lock_guard lock(mutex);
    if (arriving.empty()) return;
    for (Message& message : arriving) queue.push_back(std::move(message));
    arriving.clear();
    posted.notify_all();
  }
  // The message loop: blocks outside the clock, as GetMessage does.
  void run() {
    for (;;) {
      Message message;
      {
        std::unique_lock lock(mutex);
        if (!quit && queue.empty()) {
          pacer->about_to_block();
          posted.wait(lock, [&] { return quit || !queue.empty(); });
          pacer->awoken();
        }
        if (quit) return;
        message = std::move(queue.front());
        queue.pop_front();
        if (message.others) pacer->message_taken();
      }
      message.handle();
    }
  }
  // As a modal loop may: waits for the next message, takes it and drops it.
  void drop_next() {
    std::unique_lock lock(mutex);
    pacer->about_to_block();
    posted.wait(lock, [&] { return !queue.empty(); });
    pacer->awoken();
    const bool others = queue.front().others;
    queue.pop_front();
    if (others) pacer->message_taken();
  }
};

// The virtual clock as the event loop and its pacer see it: when a thread
// other than the loop's (the pacer's helper) lets go of time, the wakes it
// posted reach the window system's queue.
class HelperReleaseClock final : public Clock {
 public:
  HelperReleaseClock(Clock& clock, WindowSystem& windows) : clock_(clock), windows_(windows) {}
  Millis now() override { return clock_.now(); }
  TDateTime local_time() override { return clock_.local_time(); }
  std::unique_ptr<WakeSignal> make_signal() override { return clock_.make_signal(); }
  void start_thread(std::function<void()> body) override { clock_.start_thread(std::move(body)); }
  bool wait_for_threads(Millis timeout) override { return clock_.wait_for_threads(timeout); }
  void quiesce() override { clock_.quiesce(); }
  void hold_time() override { clock_.hold_time(); }
  void release_time() override {
    clock_.release_time();
    if (std::this_thread::get_id() != loop_thread_) windows_.wakes_arrive();
  }

 private:
  Clock& clock_;
  WindowSystem& windows_;
  const std::thread::id loop_thread_ = std::this_thread::get_id();
};

struct PacedLoop : ::testing::Test {
  VirtualClock clock;
  WindowSystem windows;
  HelperReleaseClock paced_clock{clock, windows};
  EventLoop loop{paced_clock};
  int quits = 0;
  LoopPacer pacer{loop, [this] { windows.post_wake([this] { pacer.run_due(); }); },
                  [this] {
                    ++quits;
                    windows.quit = true;
                  }};
  Events events;

  PacedLoop() { windows.pacer = &pacer; }

  std::function<void()> record(std::string what) {
    return [this, what] { events.emplace_back(what, clock.now().count()); };
  }
};

TEST_F(PacedLoop, TimersAndWorkFromOtherThreadsRunOnTime) {
  Timer tick(loop, 30000ms, true, record("tick"));
  Timer end(loop, 95000ms, true, [&] { loop.quit(); });
  clock.start_thread([&] {
    clock.sleep_for(5000ms);
    loop.post(record("posted"));
  });
  pacer.arm();
  windows.run();
  EXPECT_EQ(events, (Events{{"posted", 5000}, {"tick", 30000}, {"tick", 60000}, {"tick", 90000}}));
  EXPECT_EQ(quits, 1);
}

TEST_F(PacedLoop, ModelCodeFromAWindowMessageMayWaitOnTheClock) {
  Timer tick(loop, 3000ms, true, record("tick"));
  // A window event at time 0 that blocks for 10 s, as a server check does.
  windows.post([&] {
    pacer.run([&] {
      clock.sleep_for(10000ms);
      record("clicked")();
      tick.set_interval(20000ms);
    });
  });
  Timer end(loop, 50000ms, true, [&] { loop.quit(); });
  pacer.arm();
  windows.run();
  EXPECT_EQ(events, (Events{{"clicked", 10000}, {"tick", 30000}, {"tick", 50000}}));
}

TEST_F(PacedLoop, TimersRunWhileAModalLoopIsOpen) {
  Timer tick(loop, 10000ms, true, record("tick"));
  // The user closes the box at 25 s.
  clock.start_thread([&] {
    clock.sleep_for(25000ms);
    windows.post([&] { windows.quit = true; });
  });
  windows.post([&] {
    pacer.run([&] {
      pacer.modal([&] { windows.run(); });
      windows.quit = false;
      record("closed")();
      clock.sleep_for(1000ms);
      record("slept")();
      loop.quit();
    });
  });
  pacer.arm();
  windows.run();
  // Ticks every 10 s while the box is open, the close handled when the user
  // gave it; after the box, the model code runs alone again.
  EXPECT_EQ(events, (Events{{"tick", 10000}, {"tick", 20000}, {"closed", 25000}, {"slept", 26000}}));
}

TEST_F(PacedLoop, AWakeThatAModalLoopDropsHoldsTimeOnlyUntilTheNextIsHandled) {
  Timer tick(loop, 10000ms, true, record("tick"));
  Timer end(loop, 25000ms, true, [&] { loop.quit(); });
  // The box's loop ends with the wake due at 10 s, which it drops.
  windows.post([&] { pacer.run([&] { pacer.modal([&] { windows.drop_next(); }); }); });
  pacer.arm();
  windows.run();
  EXPECT_EQ(events, (Events{{"tick", 10000}, {"tick", 20000}}));
}

TEST_F(PacedLoop, WindowEventsCausedByModelCodeDoNotReleaseTime) {
  Timer tick(loop, 10000ms, true);
  tick.set_on_timer([&] {
    tick.set_enabled(false);
    // A click the model itself causes, handled at once by the window system.
    pacer.run([&] { record("clicked")(); });
    clock.sleep_for(500ms);
    record("after")();
    loop.quit();
  });
  pacer.arm();
  windows.run();
  EXPECT_EQ(events, (Events{{"clicked", 10000}, {"after", 10500}}));
}

}  // namespace
}  // namespace wardenix
