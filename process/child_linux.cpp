#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "process/child_posix.hpp"

namespace process {

// A kernel without the call (before 5.1) fails it with ENOSYS: the caller
// then signals by the id. Any other failure is a process already gone.
bool kill_through_pidfd(int pidfd) noexcept {
#ifdef SYS_pidfd_send_signal
  if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) return true;
  return errno != ENOSYS;
#else
  (void)pidfd;
  return false;
#endif
}

}  // namespace process
