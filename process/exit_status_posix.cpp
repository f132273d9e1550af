/*
 * Words a child's end for failure messages: an exit code is reported before a signal, and with
 * neither set the status is unknown.
 */
#include <string>

#include "process/exit_status.hpp"
#include "process/signal_name.hpp"

namespace process {

std::string ExitStatus::describe() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (signal) {
    std::string text = "signal: " + std::to_string(*signal);
    if (const char* abbreviation = signal_abbreviation(*signal)) {
      text += " (SIG" + std::string(abbreviation) + ")";
    }
    return text;
  }
  return "unknown status";
}

}  // namespace process
