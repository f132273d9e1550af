#pragma once

// What the tool says and reads: its exit codes and errors, standard error,
// standard output and standard input, and whole writes to any descriptor.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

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
/// with the system's message for `err`; exit code `exit_failure`.
ToolError os_error(const std::string& what, int err);

/// Writes `line` and a line feed to standard error at once: confirmations
/// ("READY:<id>", "SENT:<id>", ...) and errors all go there.
void say(const std::string& line);

/// Writes all of `text` to standard output. Throws `ToolError` (exit 1)
/// naming the system's error when it cannot be written in full (a closed
/// reader, a full device, a closed descriptor), so output that was lost is
/// never reported as success.
void write_stdout(std::string_view text);

/// Writes all of `data` to `fd`, retrying short writes and EINTR, and
/// waiting with poll(2) while a non-blocking descriptor is full (EAGAIN).
/// Returns 0, or the errno of the write that failed (EPIPE included).
int write_all(int fd, std::string_view data);

/// Reads `fd` to its end, handing each chunk to `each_chunk`, retrying EINTR
/// and waiting with poll(2) while a non-blocking descriptor is empty.
/// Throws `ToolError` naming `what` when reading fails.
void read_chunks(int fd, const std::string& what,
                 const std::function<void(std::string_view chunk)>& each_chunk);

/// Reads standard input to its end. Throws `ToolError` when it holds more
/// than `limit` bytes, or when reading fails.
std::string read_stdin(std::size_t limit);

}  // namespace vesk
