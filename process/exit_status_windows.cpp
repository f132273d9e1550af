#include "process/exit_status.hpp"

namespace process {

// No signal ends a Windows process, so none has a name.
std::string signal_abbreviation(int) { return {}; }

}  // namespace process
