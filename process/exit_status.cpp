#include "process/exit_status.hpp"

namespace process {

// A Windows process has no signal: one the suite ended has no exit code
// either, and says `killed`. On POSIX `killed` comes with its SIGKILL.
std::string ExitStatus::describe() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    std::string text = "signal: " + std::to_string(*signal);
    const std::string name = signal_abbreviation(*signal);
    if (!name.empty()) text += " (SIG" + name + ")";
    return text;
  }
  if (killed) return "ended by the suite";
  return "unknown status";
}

}  // namespace process
