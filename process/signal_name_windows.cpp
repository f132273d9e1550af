#include "process/exit_status.hpp"

namespace process {

// No signal ends a Windows process.
const char* signal_abbreviation(int) noexcept { return nullptr; }

}  // namespace process
