#include "process/child.hpp"

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "process/errno_error.hpp"
#include "process/group.hpp"

namespace process {

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(std::exchange(other.status_, std::nullopt)),
      killed_(std::exchange(other.killed_, false)),
      reaped_(std::exchange(other.reaped_, false)),
      group_(std::move(other.group_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end_now();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    status_ = std::exchange(other.status_, std::nullopt);
    killed_ = std::exchange(other.killed_, false);
    reaped_ = std::exchange(other.reaped_, false);
    group_ = std::move(other.group_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { end_now(); }

void Child::end_now() noexcept {
  if (pid_ <= 0 || reaped_) return;
  if (!status_) {
    kill();
    try {
      wait();
    } catch (const std::system_error&) {
      // Nothing is left to do for a child the system no longer knows.
      return;
    }
  }
  finish_group();
}

void Child::finish_group() noexcept {
  if (reaped_ || !status_ || !group_) return;
  reaped_ = group_.finish(end_bound);
}

// A pidfd names its process for good, even once reaped, so the copy can
// never be taken for another process's.
UniqueFd Child::exit_watch() const {
  if (!pidfd_) return UniqueFd();
  return UniqueFd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  return observe_exit(WNOHANG);
}

// Sees the exit without reaping (WNOWAIT): until the group's end, the leader
// keeps the group's id from being given to anyone else.
std::optional<ExitStatus> Child::observe_exit(int flags) {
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

void Child::kill() noexcept {
  if (pid_ <= 0 || reaped_) return;
  if (!status_) killed_ = true;
  // A taken group's leader is still unreaped: its id is still the group's.
  if (group_) {
    group_.kill();
  } else {
    kill_group(pid_);
  }
}

ExitStatus Child::wait() {
  if (status_) return *status_;
  return *observe_exit(0);
}

}  // namespace process
