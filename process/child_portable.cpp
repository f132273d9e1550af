#include "process/child_posix.hpp"

namespace process {

// Plain POSIX has no handle on a process: the caller signals it by its id,
// which stays its own while the child is unreaped.
bool kill_through_pidfd(int) noexcept { return false; }

}  // namespace process
