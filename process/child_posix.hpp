#pragma once

// What the POSIX form of Child asks of a system's own interfaces: the Linux
// form in child_linux.cpp, the plain POSIX one in child_portable.cpp.

namespace process {

/// Sends SIGKILL to the process `pidfd` names. Returns false where the
/// system has no such call, and the caller signals the process by its id.
bool kill_through_pidfd(int pidfd) noexcept;

}  // namespace process
