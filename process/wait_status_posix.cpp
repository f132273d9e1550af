/*
 * Turns waitid's report into an exit code or a signal.
 */
#include "process/wait_status_posix.hpp"

#include <sys/wait.h>

namespace process {

ExitStatus decode_wait_info(const siginfo_t& info) {
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    // For a killed or dumped child, si_status is the signal number.
    status.signal = info.si_status;
  }
  return status;
}

}  // namespace process
