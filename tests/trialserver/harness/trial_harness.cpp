/*
 * Helpers for preparing and watching trial servers: copying the built server under a chosen name,
 * writing the arguments file beside it, quoting paths for command lines, and polling waits. File
 * names and paths go through u8string so that UTF-8 names keep their characters. wait_until
 * stretches every bound by WARDENIX_WAIT_FACTOR, and read_port_file uses it to wait for the port a
 * started server writes.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "mainloop/clock.h"
#include "tests/trialserver/harness/trial_harness.h"

namespace wardenix::testing {
namespace fs = std::filesystem;

fs::path copy_trial_server(const fs::path& dir, const std::string& file_name) {
  const fs::path target = dir / fs::path(std::u8string(file_name.begin(), file_name.end()));
  fs::copy_file(trial_server_path(), target, fs::copy_options::overwrite_existing);
  return target;
}

void write_arguments_file(const fs::path& dir, const std::vector<std::string>& arguments) {
  std::ofstream out(dir / "DAZEVAVIZ.ARGS", std::ios::binary | std::ios::trunc);
  for (const std::string& argument : arguments) out << argument << '\n';
}

UString path_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return from_utf8(std::string(text.begin(), text.end()));
}

std::string quoted(const fs::path& path) {
  std::string text(1, '"');
  text.append(to_utf8(path_text(path))).push_back('"');
  return text;
}

UString command_line(const fs::path& program, const std::vector<std::string>& arguments) {
  std::string line = quoted(program);
  // Arguments are joined with one space each and left unquoted: program C:\a\X.EXE with {"--port",
  // "0"} gives "C:\a\X.EXE" --port 0.
  for (const std::string& argument : arguments) line.append(1, ' ').append(argument);
  return from_utf8(line);
}

namespace {

// Where every program runs many times slower than here (the emulated i386
// machine, scripts/i386-vm/ctest.sh), the bounds of the waits for what a
// started program does stretch with the tests' own time limits.
long wait_factor() {
  const char* text = std::getenv("WARDENIX_WAIT_FACTOR");
  // Unset gives 1, text that is no number gives 0 and so 1, and 500 is held at 100.
  const long factor = text ? std::strtol(text, nullptr, 10) : 1;
  return std::clamp(factor, 1L, 100L);
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, milliseconds timeout) {
  const auto clock = make_system_clock();
  const Millis deadline = clock->now() + timeout * wait_factor();
  while (!condition()) {
    // The condition is asked once more at the deadline, so one that came true during the last 20
    // ms sleep still counts.
    if (clock->now() >= deadline) return condition();
    clock->sleep_for(Millis(20));
  }
  return true;
}

std::uint16_t read_port_file(const fs::path& port_file, milliseconds timeout) {
  unsigned port = 0;
  wait_until(
      [&] {
        std::ifstream in(port_file);
        // True only once the file holds a number; a missing or still empty file keeps the wait
        // going.
        return static_cast<bool>(in >> port);
      },
      timeout);
  return static_cast<std::uint16_t>(port);
}

}  // namespace wardenix::testing
