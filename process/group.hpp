#pragma once

#include <sys/types.h>

#include <chrono>

namespace process {

/// How long ending a group, or what a case left, may take at most: far more
/// than a healthy kernel needs to end killed processes, and a bound on a
/// process stuck in the kernel.
inline constexpr std::chrono::milliseconds end_bound{2000};

/// Sends SIGKILL to every process of the process group `pgid`; a group that
/// has no process left is fine. Only safe while the group's leader is an
/// unreaped child of this process, so that the id cannot name another group.
void kill_group(pid_t pgid) noexcept;

/// Ends what is left of the group `pgid`, whose leader is a child of this
/// process that has ended but is not reaped yet: kills every other member,
/// reaps those that are this process's children, within end_bound (see
/// end_claimed), and leaves the leader to the caller. Returns whether any
/// process was still running. Members that are not this process's
/// descendants are left to their parent (or init) to reap.
bool end_group(pid_t pgid) noexcept;

/// Reaps the child `leader` (a group's leader), waiting at most `bound` for
/// it to end; returns whether it was reaped.
bool reap_leader(pid_t leader, std::chrono::milliseconds bound) noexcept;

/// Whether the group `pgid` still has a process, running or not yet reaped.
bool group_exists(pid_t pgid) noexcept;

/// Whether this process reaps its orphaned descendants (become_subreaper).
bool is_subreaper() noexcept;

/// Makes this process the reaper of its orphaned descendants, so that what a
/// tool leaves behind can be killed and reaped here rather than by init.
/// Returns false when the system refuses.
bool become_subreaper() noexcept;

}  // namespace process
