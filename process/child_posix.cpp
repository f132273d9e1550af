#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "process/child.hpp"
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
// keeps the group's id from being given to anyone else.
std::optional<ExitStatus> Child::observe_exit(bool block) {
  const int flags = block ? 0 : WNOHANG;
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | flags);
  } while (result < 0 && errno == EINTR);
  if (result < 0) throw_errno(errno, "waitid");
  if (info.si_pid == 0) return std::nullopt;
  status_ = decode_wait_info(info);
  status_->killed = killed_ && status_->signal == SIGKILL;
  return status_;
}

}  // namespace process
