#include "process/group.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace process {

void kill_group(pid_t pgid) noexcept {
  if (pgid > 0) ::kill(-pgid, SIGKILL);
}

void reap_ended_in_group(pid_t pgid) noexcept {
  if (pgid <= 0) return;
  int raw = 0;
  while (::waitpid(-pgid, &raw, WNOHANG) > 0) {
  }
}

bool group_exists(pid_t pgid) noexcept {
  return pgid > 0 && (::kill(-pgid, 0) == 0 || errno == EPERM);
}

bool end_group(pid_t pgid) noexcept {
  if (pgid <= 0) return false;
  reap_ended_in_group(pgid);
  if (::kill(-pgid, SIGKILL) != 0) return false;
  int raw = 0;
  // Killed processes of the group that are our children end at once; the
  // rest are handed to us (as their subreaper) as their parents die, so keep
  // reaping until the group is gone, within a bound that no healthy kernel
  // needs.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < give_up) {
    while (::waitpid(-pgid, &raw, 0) > 0 || errno == EINTR) {
    }
    if (!group_exists(pgid)) break;
    ::kill(-pgid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool is_subreaper() noexcept {
  int flag = 0;
  return ::prctl(PR_GET_CHILD_SUBREAPER, &flag) == 0 && flag != 0;
}

bool become_subreaper() noexcept { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

}  // namespace process
