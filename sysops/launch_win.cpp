/*
 * Starts a program on Windows with CreateProcessW in a console of its own and keeps its process
 * handle in a HeldProgram, which later polls whether and how it ended; DescribeProgramEnd words
 * the exit code, in hex when it is large.
 */
#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "sysops/command_line.h"
#include "sysops/launch.h"

namespace wardenix {
namespace {

static_assert(sizeof(STARTUPINFOW) == 68 || sizeof(void*) != 4,
              "the start-up record has 68 bytes on 32-bit Windows");

constexpr DWORD kCreationFlags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS;  // 48
static_assert(kCreationFlags == 48);

std::wstring to_wide(UStringView text) { return std::wstring(text.begin(), text.end()); }

// How the program ended, from its process handle, held until this goes.
class HeldProgram final : public StartedProgram {
 public:
  explicit HeldProgram(HANDLE process) : process_(process) {}
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;
  ~HeldProgram() override { ::CloseHandle(process_); }

  ProgramEnd End() override {
    // A zero timeout only polls: a running process gives the default ProgramEnd, Running; nothing
    // is kept, so each call asks the handle again.
    switch (::WaitForSingleObject(process_, 0)) {
      case WAIT_TIMEOUT: return {};
      case WAIT_OBJECT_0: {
        DWORD code = 0;
        if (::GetExitCodeProcess(process_, &code)) return {ProgramEnd::How::Exited, code};
        break;
      }
      default: break;
    }
    return {ProgramEnd::How::Unknown, 0};
  }

 private:
  const HANDLE process_;
};

}  // namespace

LaunchOutcome LaunchProgram(UStringView CommandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // cb must hold the record's size, and STARTF_USESHOWWINDOW makes the program's first window
  // follow wShowWindow.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;

  const ProcessCreation plan = PlanProcessCreation(CommandLine);
  const std::wstring application = to_wide(plan.application);
  std::wstring command_line = to_wide(plan.command_line);  // the call may write into it
  PROCESS_INFORMATION created{};
  // An empty application leaves the program to be taken from the start of the command line; no
  // handles are inherited.
  if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(),
                        nullptr, nullptr, FALSE, kCreationFlags, nullptr, nullptr, &startup,
                        &created)) {
    return {false, 0, static_cast<int>(::GetLastError()), nullptr};
  }
  ::CloseHandle(created.hThread);
  std::shared_ptr<StartedProgram> program;
  // When the holder cannot be allocated the handle is closed here, and the outcome still tells of
  // the started process, with no program to ask.
  try {
    program = std::make_shared<HeldProgram>(created.hProcess);
  } catch (const std::bad_alloc&) {
    ::CloseHandle(created.hProcess);
  }
  return {true, static_cast<std::uint32_t>(created.dwProcessId), 0, std::move(program)};
}

UString DescribeProgramEnd(const ProgramEnd& end) {
  switch (end.how) {
    case ProgramEnd::How::Running: return u"still running";
    case ProgramEnd::How::Exited:
    case ProgramEnd::How::Signalled: {
      // Codes from an exception or a status of the system read in hex.
      if (end.code < 0x10000) return u"exit code " + to_ustring_unsigned(end.code);
      UString hex = u"0x";
      for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(u"0123456789ABCDEF"[(end.code >> shift) & 15]);
      return u"exit code " + hex;
    }
    case ProgramEnd::How::Unknown: break;
  }
  return u"an exit code that could not be learnt";
}

}  // namespace wardenix
