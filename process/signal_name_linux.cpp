/*
 * Looks up signal names with sigabbrev_np, null for unknown numbers.
 */
#include <cstring>

#include "process/exit_status.hpp"

namespace process {

const char* signal_abbreviation(int signal) noexcept { return ::sigabbrev_np(signal); }

}  // namespace process
