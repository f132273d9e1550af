#pragma once

#include <signal.h>

#include "process/exit_status.hpp"

namespace process {

/// The ExitStatus of an ended child as waitid reports it.
ExitStatus decode_wait_info(const siginfo_t& info);

}  // namespace process
