#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <system_error>
#include <thread>

#include "process/child.hpp"
#include "process/child_posix.hpp"
#include "process/errno_error.hpp"

namespace process {
namespace {

// The ExitStatus of an ended child as waitid reports it.
ExitStatus decode_wait_info(const siginfo_t& info) {
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    status.signal = info.si_status;
  }
  return status;
}

// One look at the child's exit, without reaping it; waits for it when
// `block`. Nothing while it runs.
std::optional<siginfo_t> look_at_exit(pid_t pid, bool block) {
  siginfo_t info{};
  int result;
  do {
    result =
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (result < 0 && errno == EINTR);
  if (result < 0) throw_errno(errno, "waitid");
  if (info.si_pid == 0) return std::nullopt;
  return info;
}

}  // namespace

// The child's pid is its group's id, which names the group while the child
// is unreaped.
GroupKey Child::group_key() const { return pid_; }

// A pidfd names its process for good, even once reaped, so the copy can
// never be taken for another process's.
UniqueFd Child::exit_watch() const {
  if (!pidfd_) return UniqueFd();
  return UniqueFd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
}

// Sees the exit without reaping (WNOWAIT): until the group's end, the leader
// keeps the group's id from being given to anyone else. A bounded wait is
// polled, as waitid has no timeout.
std::optional<ExitStatus> Child::observe_exit(std::optional<std::chrono::milliseconds> bound) {
  std::optional<siginfo_t> info = look_at_exit(pid_, !bound);
  if (!info && bound) {
    const auto give_up = std::chrono::steady_clock::now() + *bound;
    while (!info && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      info = look_at_exit(pid_, false);
    }
  }
  if (!info) return std::nullopt;
  status_ = decode_wait_info(*info);
  status_->killed = killed_ && status_->signal == SIGKILL;
  return status_;
}

// A pidfd names its process for good: once the owner reaped it, the signal
// reaches nobody. Without one the id is signalled only while a look finds
// it still running as this process's child, which the owner cannot reap
// before it ends. Either signal fails only for a process already gone.
void Child::kill_own_process() noexcept {
  if (pidfd_ && kill_through_pidfd(pidfd_.get())) return;
  try {
    if (!look_at_exit(pid_, false)) ::kill(pid_, SIGKILL);
  } catch (const std::system_error&) {
    // Not this process's child any more: its owner reaped it.
  }
}

}  // namespace process
