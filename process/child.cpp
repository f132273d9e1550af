#include "process/child.hpp"

#include "process/group.hpp"

namespace process {

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      status_(std::exchange(other.status_, std::nullopt)),
      killed_(std::exchange(other.killed_, false)),
      reaped_(std::exchange(other.reaped_, false)),
      group_(std::move(other.group_)),
      held_(std::move(other.held_)),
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
    held_ = std::move(other.held_);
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

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  return observe_exit(false);
}

void Child::kill() noexcept {
  if (pid_ <= 0 || reaped_) return;
  if (!status_) killed_ = true;
  // A taken group's leader is still unreaped (on Windows: its handle is still
  // held): its id is still the group's.
  if (group_) {
    group_.kill();
  } else {
    kill_group(group_key());
  }
}

ExitStatus Child::wait() {
  if (status_) return *status_;
  return *observe_exit(true);
}

}  // namespace process
