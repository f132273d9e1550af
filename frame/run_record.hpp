#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/text/text.hpp"

namespace frame {

/// How many bytes of a run's standard input a transcript shows.
inline constexpr std::size_t transcript_input_limit = 1024;
/// How many bytes of each output stream of a run a transcript shows.
inline constexpr std::size_t transcript_output_limit = 4096;

using harness::shell_quote;

/// The shell line that recreates the environment the case's runs got for
/// `home`: "export HOME=… USERPROFILE=… ZEM_HOME=…; " then "unset
/// VESK_SESSION_ID", or "export VESK_SESSION_ID=…" when the suite has it.
std::string replay_environment(const SandboxHome& home);

/// The shell line that repeats `invocation` once replay_environment holds:
/// variables it changes beyond the home's, its input through printf (cut
/// after transcript_input_limit bytes, with the byte count), the tool path
/// and every argument quoted.
std::string replay_command(const ToolInvocation& invocation);

/// How a run ended, for a transcript: "exit code N", "killed by signal N
/// (SIGNAME)" or "killed by the suite", and the notes for streams left open
/// or unreadable.
std::string describe_end(const ToolOutput& output);

/// One stream of a run as transcript lines: "# NAME: empty", or "# NAME (N
/// bytes):" ("more than N bytes" when the stream passed what the suite
/// keeps of it, `cut`) and the text (invalid UTF-8 as U+FFFD, control
/// characters as escapes, cut after transcript_output_limit bytes), each
/// line commented and indented.
std::string stream_lines(std::string_view name, std::string_view bytes, bool cut = false);

/// A run in its case's transcript, for as long as it lasts. Does nothing
/// outside a case or when the case keeps no transcript.
class RunRecord {
 public:
  /// Opens the run's block with `command` (a shell line) in the transcript
  /// of `context`'s case.
  RunRecord(const harness::CaseContext& context, const std::string& command);
  /// Opens the block of a run of `invocation` in its case's transcript:
  /// replay_command, the moment it started and, when its input was cut, a
  /// note with the input's size.
  explicit RunRecord(const ToolInvocation& invocation);
  /// Adds an indented comment line: `text`, prefixed by the case's clock
  /// when `timed`.
  void note(std::string_view text, bool timed = false);
  /// Closes the block with the moment and the way the run ended, and its
  /// streams (stderr alone when `with_stdout` is false: the case read stdout
  /// itself). The moment is `ended_at` when the end was seen as it came,
  /// else now.
  void ended(const ToolOutput& output, bool with_stdout = true,
             std::optional<std::chrono::steady_clock::time_point> ended_at = std::nullopt);
  /// Closes the block with the start that failed and why.
  void could_not_start(const std::error_code& error);

 private:
  harness::CaseContext context_;
  std::optional<std::size_t> block_;
};

/// Adds replay_environment(home) to the transcript of the home's case.
void record_home(const SandboxHome& home);

/// The shell line that makes `dir` and its missing parents: "mkdir -p DIR".
std::string replay_directory(const std::filesystem::path& dir);

/// The shell line that writes `content`, whole and byte for byte, as the file
/// `path`: "printf FORMAT > PATH", every byte that is not plain printable
/// ASCII as an octal escape.
std::string replay_file(const std::filesystem::path& path, std::string_view content);

/// Adds replay_directory(dir) to the transcript of `context`'s case, so that
/// the transcript makes the case's home again before its runs.
void record_directory(const harness::CaseContext& context, const std::filesystem::path& dir);

/// Adds replay_file(path, content) to the transcript of `context`'s case.
void record_file(const harness::CaseContext& context, const std::filesystem::path& path,
                 std::string_view content);

}  // namespace frame
