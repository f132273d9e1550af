/*
 * Asks glibc for a signal's short name; its null becomes an empty string.
 */
#include <cstring>

#include "process/exit_status.hpp"

namespace process {

std::string signal_abbreviation(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation != nullptr ? abbreviation : "";
}

}  // namespace process
