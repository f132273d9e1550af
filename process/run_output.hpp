#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "process/exit_status.hpp"

namespace process {

/// All a finished run of a child yields: how it ended, what it wrote (up to
/// kept_stream_limit bytes of each stream), and what went wrong while
/// reading it.
struct RunOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
  /// The stream brought more than kept_stream_limit bytes: it was read to
  /// its end, but only its first kept_stream_limit bytes were kept.
  bool stdout_cut = false;
  bool stderr_cut = false;
  /// The first error met while reading stdout or stderr; the stream it was
  /// met on keeps what was read before it, is read no further, and reading
  /// the other one goes on.
  std::error_code read_error;
  /// The child had exited, but another process still held its stdout
  /// (stderr) open when the grace time ran out; its group was killed and
  /// what was read by then is kept.
  bool stdout_left_open = false;
  bool stderr_left_open = false;
  /// The run's time limit passed first: its group was killed.
  bool timed_out = false;
};

/// How long communicate reads on after the child has exited while another
/// process still holds its stdout or stderr open (a daemon started without
/// redirecting its output). Well above the time a tool's own helpers need to
/// finish writing, far below anything a user would call a hang.
inline constexpr std::chrono::milliseconds default_output_grace{250};

/// Bounds of one communicate call.
struct RunLimits {
  /// With a value, the child's group is killed when the run has not ended
  /// within it (RunOutput::timed_out).
  std::optional<std::chrono::milliseconds> limit;
  /// See default_output_grace.
  std::chrono::milliseconds output_grace = default_output_grace;
};

}  // namespace process
