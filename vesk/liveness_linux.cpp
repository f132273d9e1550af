/*
 * Gets a pidfd by raw system call, without flags; where the headers lack its number, every watch
 * reports ENOSYS.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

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

}  // namespace vesk
