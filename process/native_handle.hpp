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
/// runs in and the leader's process handle, which keeps its id from reuse.
struct NativeGroup {
  UniqueHandle job;
  UniqueHandle leader;
};
#else
/// A process id as the system gives it.
using ProcessId = pid_t;
/// Sole owner of a pipe end or a process handle.
using OwnedHandle = UniqueFd;
/// What a process group holds besides its leader's id: nothing, the id
/// names the group as long as the leader is unreaped.
struct NativeGroup {};
#endif

}  // namespace process
