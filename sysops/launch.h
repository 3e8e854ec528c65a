#pragma once
// Starting the server program.
#include <cstdint>
#include <memory>

#include "runtime/ustring.h"

namespace wardenix {

// How a started program ended, as far as its launcher can tell.
struct ProgramEnd {
  enum class How {
    Running,    // it has not ended
    Exited,     // it ended with `code` as its exit status
    Signalled,  // a signal ended it: `code` is its number (Linux only)
    Unknown,    // it ended, or its launcher's watch was lost; how is not known
  };
  How how = How::Running;
  std::uint32_t code = 0;
};

// "exit status 1", "exit code 0xC0000135", "signal 9 (Killed)": how a
// program ended, in the system's terms.
UString DescribeProgramEnd(const ProgramEnd& end);

// The launcher's hold on a started program, released with it: asks, without
// waiting, whether and how the program ended. Any thread, one at a time.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  virtual ProgramEnd End() = 0;
};

// What a launch did: the started program's process, or why none started.
struct LaunchOutcome {
  bool started = false;
  std::uint32_t pid = 0;  // the started program's process; 0 when not started
  int error = 0;          // the system's error code (SystemErrorText) when not started
  std::shared_ptr<StartedProgram> program;  // when started
  explicit operator bool() const { return started; }
};

// Starts the program of `CommandLine` without waiting for it. An unquoted
// command line is one program path, blanks included; a quoted program may be
// followed by arguments (command_line.h).
LaunchOutcome LaunchProgram(UStringView CommandLine);

}  // namespace wardenix
