#pragma once

#include "process/unique_fd.hpp"

namespace process {

/// A descriptor that becomes readable once set, for a thread waiting in
/// poll(2) to be told to stop. Throws std::system_error when it cannot be made.
UniqueFd make_stop_event();

/// Sets the event; harmless when it is set already.
void set_stop_event(const UniqueFd& event) noexcept;

}  // namespace process
