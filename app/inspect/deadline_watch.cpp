#include "app/inspect/deadline_watch.h"

#include <charconv>

namespace wardenix {

std::optional<std::uint32_t> parse_milliseconds(std::string_view text) {
  constexpr std::uint32_t kLongestMs = 86400000;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > kLongestMs) return std::nullopt;
  return value;
}

DeadlineWatch::DeadlineWatch(Clock& clock, TSQLConnection& connection,
                             std::chrono::milliseconds limit, std::function<void()> passing)
    : clock_(clock), stopped_(clock.make_signal()) {
  const Millis deadline = clock_.now() + std::chrono::duration_cast<Millis>(limit);
  // Held from here, so that virtual time cannot pass the watch by before it
  // waits; its thread lets go as it ends.
  clock_.hold_time();
  thread_ = std::thread([this, &connection, deadline, passing = std::move(passing)] {
    if (!stopped_->wait_until(deadline)) {
      passed_ = true;
      if (passing) passing();
      connection.AbortBlockedCall();
    }
    clock_.release_time();
  });
}

bool DeadlineWatch::stop() {
  if (thread_.joinable()) {
    stopped_->set();
    thread_.join();
  }
  return passed_;
}

}  // namespace wardenix
