#pragma once

#include <optional>
#include <string>

namespace process {

/// How a child ended: an exit code, or the signal that ended it, and whether
/// its owner ended it (SIGKILL from a dropped handle, a time limit or a grace
/// time that ran out; on Windows, the end of its job by the suite, which
/// leaves neither an exit code nor a signal).
struct ExitStatus {
  std::optional<int> code;    ///< set when the child exited
  std::optional<int> signal;  ///< set when a signal ended it
  bool killed = false;        ///< its owner sent the SIGKILL that ended it

  /// "exit status: N", "signal: N (SIGNAME)" or (on Windows) "ended by the
  /// suite", for failure messages.
  std::string describe() const;
  /// The exit code, or -1 when the child has none.
  int code_or_minus_one() const { return code.value_or(-1); }
};

/// The system's short name of `signal` ("KILL" for SIGKILL), or empty where
/// it has none.
std::string signal_abbreviation(int signal);

}  // namespace process
