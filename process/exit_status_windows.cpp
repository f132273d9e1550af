#include "process/exit_status.hpp"

namespace process {

// No signal ends a Windows process: its status is its exit code.
std::string ExitStatus::describe() const {
  if (code) return "exit status: " + std::to_string(*code);
  if (killed) return "ended by the suite";
  return "unknown status";
}

}  // namespace process
