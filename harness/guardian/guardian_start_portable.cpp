#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "harness/guardian/guardian.hpp"
#include "harness/guardian/guardian_posix.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

std::string failed_because(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

int mark_close_on_exec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? 0 : errno; }

// Signals as a new program has them: none blocked, each with its default
// action; SIGPIPE ignored, as a stderr with no reader is the note's error.
bool reset_signals() {
  sigset_t none;
  if (::sigemptyset(&none) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return false;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    // SIGKILL, SIGSTOP and numbers the system has no signal for refuse.
    if (signal != SIGKILL && signal != SIGSTOP) (void)::sigaction(signal, &action, nullptr);
  }
  return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

// The null device for stdin and stdout (a `| tee` waits for no copy of
// them), stderr and the link kept, every other descriptor closed.
bool keep_only(int link) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0) return false;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  const int last = limit > 0 && limit < (1L << 20) ? static_cast<int>(limit) : (1 << 20);
  for (int fd = STDERR_FILENO + 1; fd < last; ++fd) {
    if (fd != link) ::close(fd);
  }
  return true;
}

// A dying suite's descriptors close a moment before it leaves its children
// to another parent, hence the wait; a suite that lives on and gave the
// link up ends it by the bound.
bool suite_ended(pid_t suite) {
  const auto give_up = std::chrono::steady_clock::now() + process::end_bound;
  while (::getppid() == suite) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

[[noreturn]] void become_guardian(int link, pid_t suite) {
  if (::setsid() < 0 || !reset_signals() || !keep_only(link)) ::_exit(1);
  guard(link, [suite] { return suite_ended(suite); });
  ::_exit(0);
}

}  // namespace

// Plain POSIX gives a program no sure way to its own file: the guardian is
// this process forked (before any thread of the run, so the fork is safe),
// in a session of its own, which no end of the run reaches. It stays the
// suite's child, unreaped after it exits, and sees the suite's end as its
// parent changing. Its link is a stream, its messages framed: a Unix socket
// has no SOCK_SEQPACKET on every system.
GuardianStart start_guardian(const process::Environment&, GuardianLink::Notice notice) {
  int sockets[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
    return {std::make_unique<GuardianLink>(),
            failed_because("its socket could not be made", errno)};
  }
  int error = mark_close_on_exec(sockets[0]);
  if (error == 0) error = mark_close_on_exec(sockets[1]);
  const pid_t suite = ::getpid();
  const pid_t guardian = error == 0 ? ::fork() : -1;
  if (guardian == 0) become_guardian(sockets[1], suite);
  if (guardian < 0 && error == 0) error = errno;
  ::close(sockets[1]);
  if (error != 0) {
    ::close(sockets[0]);
    return {std::make_unique<GuardianLink>(), failed_because("it could not be started", error)};
  }
  return {std::make_unique<GuardianLink>(process::UniqueFd(sockets[0]), std::move(notice)), {}};
}

}  // namespace harness
