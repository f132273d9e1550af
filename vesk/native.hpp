#pragma once

// The system's own names for an open file and for a process: the one place
// where they differ between the systems the tool is built for.

#ifdef _WIN32
namespace vesk {
/// An open file, directory or process: a HANDLE.
using NativeHandle = void*;
/// No handle (a failed open never yields one that is kept).
inline constexpr NativeHandle no_handle = nullptr;
/// A process id: a DWORD.
using ProcessId = unsigned long;
}  // namespace vesk
#else
#include <sys/types.h>
namespace vesk {
/// An open file, directory or process: a file descriptor.
using NativeHandle = int;
/// No descriptor.
inline constexpr NativeHandle no_handle = -1;
/// A process id.
using ProcessId = pid_t;
}  // namespace vesk
#endif
