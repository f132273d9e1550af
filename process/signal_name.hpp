#pragma once

// The name of a signal, for the POSIX form of an exit status: a call only
// some C libraries have (exit_status_linux.cpp on Linux).

namespace process {

/// The name of `signal` without its "SIG" ("TERM", "KILL"), or null for a
/// number the system gives no name.
const char* signal_abbreviation(int signal) noexcept;

}  // namespace process
