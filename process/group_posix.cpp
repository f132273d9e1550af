#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "process/descendants.hpp"
#include "process/group.hpp"

namespace process {

void kill_group(pid_t pgid) noexcept {
  if (pgid > 0) ::kill(-pgid, SIGKILL);
}

bool group_exists(pid_t pgid) noexcept {
  return pgid > 0 && (::kill(-pgid, 0) == 0 || errno == EPERM);
}

bool end_group(pid_t pgid) noexcept {
  if (pgid <= 0) return false;
  try {
    Claim claim;
    claim.groups.push_back(pgid);
    return !end_claimed(claim, end_bound).running.empty();
  } catch (...) {
    // Out of memory while looking: the group's kill is all that can be done.
    kill_group(pgid);
    return true;
  }
}

bool reap_leader(pid_t leader, std::chrono::milliseconds bound) noexcept {
  if (leader <= 0) return false;
  // Polled rather than waited for, so that a leader stuck in the kernel
  // cannot hold the caller past the bound.
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const pid_t got = ::waitpid(leader, nullptr, WNOHANG);
    if (got == leader) return true;
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A process group is found by its id: nothing else is needed to reach it.
GroupKey ProcessGroup::key() const { return id_; }

// No system dialog waits on a person here, and process groups nest in
// nothing.
void keep_errors_off_screen() noexcept {}
std::optional<std::string> group_limit() { return std::nullopt; }

void ProcessGroup::kill() noexcept {
  if (id_ <= 0) return;
  killed_ = true;
  kill_group(id_);
}

bool ProcessGroup::finish(std::chrono::milliseconds bound) noexcept {
  if (id_ <= 0) return false;
  // The leader is not reaped yet, so the group id is still this group's.
  if (killed_) end_group(id_);
  if (!process::reap_leader(id_, bound)) return false;
  id_ = -1;
  return true;
}

bool ProcessGroup::reap_leader(std::chrono::milliseconds bound) noexcept {
  return process::reap_leader(std::exchange(id_, -1), bound);
}

}  // namespace process
