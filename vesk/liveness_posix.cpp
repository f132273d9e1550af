#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

Result<ClaimLock> try_lock_claim(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return ClaimLock::busy;
    if (errno != EINTR) return last_system_error();
  }
  return ClaimLock::taken;
}

Result<Fd> watch_process_end(ProcessId pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return last_system_error();
  return Fd(static_cast<int>(fd));
#else
  (void)pid;
  return system_error_code(ENOSYS);
#endif
}

ProcessId this_process_id() { return ::getpid(); }

ProcessId parent_process_id() { return ::getppid(); }

}  // namespace vesk
