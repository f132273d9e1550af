#pragma once

// The one place that names the system's own handle types: a process id, and
// the owner of a handle the process layer gives out (a pipe end, a watch on a
// process's end). Everything else of the layer's interface is the same on
// every system.

#if defined(_WIN32)
#include "process/unique_handle_windows.hpp"
#else
#include <sys/types.h>

#include "process/unique_fd.hpp"
#endif

namespace process {

#if defined(_WIN32)
/// A process id as the system gives it.
using ProcessId = int;
/// Sole owner of a pipe end or a process handle.
using OwnedHandle = UniqueHandle;
/// What a process group holds besides its leader's id: the job object it
/// runs in (unnamed: only a holder of its handle can reach it; empty where
/// the system refused a job, see group_limit) and the leader's process
/// handle, which keeps its id from reuse.
struct NativeGroup {
  UniqueHandle job;
  UniqueHandle leader;
};
/// What a call that acts on a group is given to reach it: its id, and the
/// handles of its owner (borrowed: valid while the owner holds them).
struct GroupKey {
  ProcessId id = -1;
  void* job = nullptr;
  void* leader = nullptr;
};
#else
/// A process id as the system gives it.
using ProcessId = pid_t;
/// Sole owner of a pipe end or a process handle.
using OwnedHandle = UniqueFd;
/// What a process group holds besides its leader's id: nothing, the id
/// names the group as long as the leader is unreaped.
struct NativeGroup {};
/// What a call that acts on a group is given to reach it: its id.
using GroupKey = pid_t;
#endif

}  // namespace process
