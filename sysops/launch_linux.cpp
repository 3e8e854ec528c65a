// Starting a program on Linux.
//
// The program is started through an intermediate process, its keeper, which
// stays while anything of the program's tree is left: a subreaper of its own
// that collects the program and every orphan of the program's tree, and ends
// when none is left. So no zombie stays behind, whichever process reaps this
// one's orphans (init, a subreaper, or this process itself as process 1 of a
// PID namespace), and the keeper, the program's parent, hands its wait status
// on. A thread of this process waits for the keeper, by its pid: this process
// collects only keepers it started, never takes the exit status of a child
// that other code of it waits for, and never touches SIGCHLD.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sysops/command_line.h"
#include "sysops/launch.h"

namespace wardenix {
namespace {

// Everything the processes between fork and exec need, made beforehand:
// after a fork in a threaded program only async-signal-safe calls are made.
struct ExecPlan {
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  int report_fd = -1;       // the keeper's end of the reports below
  int max_fd = 1024;
};

// What the keeper tells the launching process, and the program its keeper
// before exec, each report in one write (atomic on a pipe): the program's
// pid once it is exec'd, or why it could not start; later, its wait status.
struct StartReport {
  enum Kind : int { ProgramPid = 1, Error = 2, ProgramEnded = 3 };
  int kind;
  int value;
};

void report_start(int report_fd, StartReport report) {
  const auto unused = ::write(report_fd, &report, sizeof report);
  static_cast<void>(unused);
}

[[noreturn]] void fail_start(int report_fd, int error) {
  report_start(report_fd, {StartReport::Error, error});
  ::_exit(127);
}

void close_inherited(const ExecPlan& plan, int report_fd) {
  // Nothing of this program's is handed on but the three standard streams.
  const auto keep = static_cast<unsigned>(report_fd);
#ifdef SYS_close_range
  if ((keep == 3 || ::syscall(SYS_close_range, 3u, keep - 1, 0u) == 0) &&
      ::syscall(SYS_close_range, keep + 1, ~0u, 0u) == 0) {
    return;
  }
#endif
  for (int fd = 3; fd < plan.max_fd; ++fd) {
    if (fd != report_fd) ::close(fd);
  }
}

// The state a process of the launch starts from: a session of its own, the
// default handling of every signal, no terminal and no streams or other
// files of this program's but `report_fd`, as a program started in a console
// of its own.
void start_afresh(const ExecPlan& plan, int report_fd) {
  ::setsid();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) fail_start(report_fd, errno);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(null_fd, fd) < 0) fail_start(report_fd, errno);
  }
  if (null_fd > 2) ::close(null_fd);
  close_inherited(plan, report_fd);
}

// Runs in the started program's own process, before exec; `report_fd`
// closes at exec.
[[noreturn]] void become_program(const ExecPlan& plan, int report_fd) {
  start_afresh(plan, report_fd);
  ::execv(plan.argv[0], plan.argv.data());
  fail_start(report_fd, errno);
}

// Runs in the keeper: starts the program, tells its pid once it is exec'd,
// then collects its tree until nothing of it is left, telling how the
// program itself ended. Holding no file of this program's but its report
// pipe, the keeper keeps no connection or stream of it open.
[[noreturn]] void become_keeper(const ExecPlan& plan) {
  const int report_fd = plan.report_fd;
  start_afresh(plan, report_fd);
  ::prctl(PR_SET_NAME, "wardenix-keeper", 0, 0, 0);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) fail_start(report_fd, errno);
  // A launcher that no longer listens must not end the keeper before the
  // tree is collected; the program starts afresh with every signal's default.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  int exec_report[2];
  if (::pipe2(exec_report, O_CLOEXEC) != 0) fail_start(report_fd, errno);
  const pid_t program = ::fork();
  if (program == 0) become_program(plan, exec_report[1]);
  if (program < 0) fail_start(report_fd, errno);
  ::close(exec_report[1]);
  StartReport failure{};
  ssize_t n = 0;
  do {
    n = ::read(exec_report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(exec_report[0]);
  report_start(report_fd, n == static_cast<ssize_t>(sizeof failure)
                              ? failure
                              : StartReport{StartReport::ProgramPid, program});
  for (;;) {
    int status = 0;
    const pid_t ended = ::wait(&status);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ended == program) report_start(report_fd, {StartReport::ProgramEnded, status});
  }
  ::_exit(0);
}

void wait_for_exit(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The keeper lives as long as the program's tree: it is collected when it
// ends, on a thread of its own, so that the launch does not wait for it.
void collect_when_ended(pid_t keeper) {
  try {
    std::thread(wait_for_exit, keeper).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the keeper stays a zombie once it ends.
  }
}

// The pipe for the reports, both ends above the standard streams: a process
// started without descriptors 0 to 2 would get them for its pipe, and the
// processes of the launch point those at /dev/null, losing their reports.
bool open_report_pipe(int (&report)[2]) {
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  for (int& fd : report) {
    if (fd > 2) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
  }
  if (report[0] >= 0 && report[1] >= 0) return true;
  const int error = errno;
  for (const int fd : report) {
    if (fd >= 0) ::close(fd);
  }
  errno = error;
  return false;
}

// How the program ended, from its keeper's report; the pipe is its only
// link, and closes with this.
class KeptProgram final : public StartedProgram {
 public:
  explicit KeptProgram(int report_fd) : report_fd_(report_fd) {}
  KeptProgram(const KeptProgram&) = delete;
  KeptProgram& operator=(const KeptProgram&) = delete;
  ~KeptProgram() override { ::close(report_fd_); }

  ProgramEnd End() override {
    if (end_.how != ProgramEnd::How::Running) return end_;
    StartReport report{};
    ssize_t n = 0;
    do {
      n = ::read(report_fd_, &report, sizeof report);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return end_;
    if (n != static_cast<ssize_t>(sizeof report) || report.kind != StartReport::ProgramEnded) {
      end_.how = ProgramEnd::How::Unknown;  // the keeper ended without telling
    } else if (WIFEXITED(report.value)) {
      end_ = {ProgramEnd::How::Exited, static_cast<std::uint32_t>(WEXITSTATUS(report.value))};
    } else if (WIFSIGNALED(report.value)) {
      end_ = {ProgramEnd::How::Signalled, static_cast<std::uint32_t>(WTERMSIG(report.value))};
    } else {
      end_.how = ProgramEnd::How::Unknown;
    }
    return end_;
  }

 private:
  const int report_fd_;
  ProgramEnd end_;
};

}  // namespace

LaunchOutcome LaunchProgram(UStringView CommandLine) {
  LaunchOutcome outcome;
  ExecPlan plan;
  for (const UString& argument : SplitCommandLine(CommandLine)) {
    plan.arguments.push_back(to_utf8(argument));
  }
  if (plan.arguments.empty() || plan.arguments.front().empty()) {
    outcome.error = ENOENT;
    return outcome;
  }
  for (std::string& argument : plan.arguments) plan.argv.push_back(argument.data());
  plan.argv.push_back(nullptr);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    plan.max_fd = static_cast<int>(files.rlim_cur < 65536 ? files.rlim_cur : 65536);
  }

  int report[2];
  if (!open_report_pipe(report)) {
    outcome.error = errno;
    return outcome;
  }
  plan.report_fd = report[1];

  const pid_t keeper = ::fork();
  if (keeper == 0) {
    ::close(report[0]);
    become_keeper(plan);
  }
  const int fork_error = errno;
  ::close(report[1]);
  if (keeper < 0) {
    ::close(report[0]);
    outcome.error = fork_error;
    return outcome;
  }

  // The keeper names the program once it is exec'd, or says why it could not
  // start; a keeper that ended without either (one killed before its
  // report, say) started nothing this process can name.
  StartReport received{};
  for (;;) {
    const ssize_t n = ::read(report[0], &received, sizeof received);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof received)) break;
    if (received.kind == StartReport::ProgramPid) {
      outcome.pid = static_cast<std::uint32_t>(received.value);
      break;
    }
    if (received.kind == StartReport::Error) {
      outcome.error = received.value;
      break;
    }
  }
  if (outcome.pid == 0) {
    // With nothing started, the keeper ends as soon as it has collected
    // the program that failed: nothing of the launch is left behind.
    ::close(report[0]);
    wait_for_exit(keeper);
    if (outcome.error == 0) outcome.error = EIO;
    return outcome;
  }
  collect_when_ended(keeper);
  ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);
  outcome.started = true;
  outcome.program = std::make_shared<KeptProgram>(report[0]);
  return outcome;
}

UString DescribeProgramEnd(const ProgramEnd& end) {
  switch (end.how) {
    case ProgramEnd::How::Running: return u"still running";
    case ProgramEnd::How::Exited: return u"exit status " + to_ustring_unsigned(end.code);
    case ProgramEnd::How::Signalled: {
      const char* name = ::sigdescr_np(static_cast<int>(end.code));
      return u"signal " + to_ustring_unsigned(end.code) + u" (" +
             from_utf8(name ? name : "unknown signal") + u")";
    }
    case ProgramEnd::How::Unknown: break;
  }
  return u"an exit status that could not be learnt";
}

}  // namespace wardenix
