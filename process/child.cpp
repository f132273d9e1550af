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
      // A process a kill does not end at once (held in the kernel) is not
      // waited for: the group's owner (this handle's own, or the one it was
      // handed to) kills and reaps it within its bound and says so when it
      // cannot, and the run's end looks for every process left.
      if (!observe_exit(end_bound)) return;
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
  return observe_exit(std::chrono::milliseconds(0));
}

void Child::kill() noexcept {
  if (pid_ <= 0 || reaped_) return;
  if (!status_) killed_ = true;
  if (group_) {
    group_.kill();
    return;
  }
  // The group is its new owner's, which may reap the leader at any time and
  // so free the group's id for another group: only the child itself is
  // ended, and only while it runs.
  if (!status_) kill_own_process();
}

ExitStatus Child::wait() {
  if (status_) return *status_;
  return *observe_exit(std::nullopt);
}

}  // namespace process
