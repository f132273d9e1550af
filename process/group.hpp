#pragma once

#include <sys/types.h>

namespace process {

/// Sends SIGKILL to every process of the process group `pgid`; a group that
/// has no process left is fine.
void kill_group(pid_t pgid) noexcept;

/// Reaps, without waiting, every child of this process in the group `pgid`
/// that has already ended.
void reap_ended_in_group(pid_t pgid) noexcept;

/// Ends what is left of the group `pgid`: reaps what has ended, kills what
/// still runs (SIGKILL) and reaps it. Returns whether any process was still
/// running. Members that are not this process's children are left to their
/// parent (or to this process, once it is a subreaper) to reap.
bool end_group(pid_t pgid) noexcept;

/// Whether the group `pgid` still has a process, running or not yet reaped.
bool group_exists(pid_t pgid) noexcept;

/// Whether this process reaps its orphaned descendants (become_subreaper).
bool is_subreaper() noexcept;

/// Makes this process the reaper of its orphaned descendants, so that what a
/// tool leaves behind can be killed and reaped here rather than by init.
/// Returns false when the system refuses.
bool become_subreaper() noexcept;

}  // namespace process
