#include <cstring>

#include "process/signal_name.hpp"

namespace process {

const char* signal_abbreviation(int signal) noexcept { return ::sigabbrev_np(signal); }

}  // namespace process
