#include "process/exit_status.hpp"

#include <sys/wait.h>

#include <cstring>

namespace process {

std::string ExitStatus::describe() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    std::string text = "signal: " + std::to_string(*signal);
    if (const char* abbreviation = ::sigabbrev_np(*signal)) {
      text += " (SIG" + std::string(abbreviation) + ")";
    }
    return text;
  }
  return "unknown status";
}

ExitStatus decode_wait_info(const siginfo_t& info) {
  ExitStatus status;
  if (info.si_code == CLD_EXITED) {
    status.code = info.si_status;
  } else {
    status.signal = info.si_status;
  }
  return status;
}

}  // namespace process
