#pragma once

// How a command fails: the tool's exit codes and the error that ends a
// command with its message and exit code.

#include <stdexcept>
#include <string>
#include <system_error>

namespace vesk {

/// Exit code of a command that did what was asked.
inline constexpr int exit_ok = 0;
/// Exit code of a command that could not do what was asked (no such listener,
/// no own id, an I/O failure).
inline constexpr int exit_failure = 1;
/// Exit code of a command line the tool does not accept (unknown command or
/// option, missing argument, invalid id).
inline constexpr int exit_usage = 2;

/// A failure that ends the command: `what()` is the whole message for
/// standard error, `exit_code()` the process's exit status.
class ToolError : public std::runtime_error {
 public:
  /// A failure with the given message and exit code.
  ToolError(const std::string& message, int exit_code);
  /// The exit status the process ends with.
  int exit_code() const noexcept { return exit_code_; }

 private:
  int exit_code_;
};

/// A usage fault: the message is "Usage: <synopsis>" followed by the detail,
/// and the exit code is `exit_usage`.
ToolError usage_error(const std::string& synopsis, const std::string& detail);

/// An operating-system failure about `what` (a path or an action), described
/// with the message of `error`; exit code `exit_failure`.
ToolError os_error(const std::string& what, std::error_code error);

/// The failure of a delivery whose message is in the inbox but not
/// confirmed: `what` failed (with `error`) after the message was renamed in.
/// The message says it may have been delivered, so that a sender that
/// retries knows it may deliver it twice; exit code `exit_failure`.
ToolError unconfirmed_delivery(const std::string& what, std::error_code error);

/// The error code of the system error number `err`.
inline std::error_code system_error_code(int err) {
  return std::error_code(err, std::generic_category());
}

/// The error code of the calling thread's errno, read at once.
std::error_code last_system_error();

}  // namespace vesk
