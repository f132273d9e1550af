#pragma once

// What the tool says and reads: standard error, standard output and
// standard input.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk {

/// Writes `line` and a line feed to standard error at once: confirmations
/// ("READY:<id>", "SENT:<id>", ...) and errors all go there.
void say(const std::string& line);

/// Writes `line` as `say` does; returns the error when it could not be
/// written in full.
[[nodiscard]] std::error_code try_say(const std::string& line);

/// Writes all of `text` to standard output. Throws `ToolError` (exit 1)
/// naming the system's error when it cannot be written in full (a closed
/// reader, a full device, a closed descriptor), so output that was lost is
/// never reported as success.
void write_stdout(std::string_view text);

/// Reads standard input to its end. Throws `ToolError` when it holds more
/// than `limit` bytes, or when reading fails.
std::string read_stdin(std::size_t limit);

}  // namespace vesk
