/*
 * Takes claim locks with a non-blocking flock and asks the system for process ids.
 */
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/liveness.hpp"

namespace vesk {

Result<ClaimLock> try_lock_claim(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return ClaimLock::busy;
    // An interrupting signal only leads to another try.
    if (errno != EINTR) return last_system_error();
  }
  return ClaimLock::taken;
}

ProcessId this_process_id() { return ::getpid(); }

ProcessId parent_process_id() { return ::getppid(); }

}  // namespace vesk
