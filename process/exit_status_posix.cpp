#include <cstring>

#include "process/exit_status.hpp"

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

}  // namespace process
