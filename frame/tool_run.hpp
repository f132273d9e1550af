#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/sandbox_home.hpp"
#include "harness/case/case.hpp"
#include "harness/case/source_location.hpp"
#include "process/child.hpp"

namespace frame {

/// One prepared run of the tool: the tool path, its arguments in order,
/// environment changes made on the child alone, optional stdin bytes, and
/// the context of the case it runs for. It has no working directory of its
/// own and no time limit.
struct ToolInvocation {
  std::string executable;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env_add;
  std::vector<std::string> env_remove;
  std::optional<std::string> stdin_bytes;
  /// The case the run belongs to: its process group is ended with the case
  /// and the run is recorded in the case's transcript.
  harness::CaseContext context;

  /// Appends one argument.
  ToolInvocation& arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
  }
  /// Sets the bytes written to the tool's standard input.
  ToolInvocation& input(std::string bytes) {
    stdin_bytes = std::move(bytes);
    return *this;
  }
  /// Takes a variable out of the child's environment.
  ToolInvocation& remove_env(std::string name) {
    env_remove.push_back(std::move(name));
    return *this;
  }
};

/// A run of the home's case's tool pointed at `home`, for that case: HOME and
/// USERPROFILE are the home, ZEM_HOME is home/.zem (added in this order); no
/// arguments, no input.
ToolInvocation vesk_cmd(const SandboxHome& home);

/// The child-process form of an invocation: stdin, stdout, stderr on pipes.
process::SpawnRequest to_spawn_request(const ToolInvocation& invocation);

/// A tool process that a case starts itself and keeps in the background:
/// the home's case's tool with `args`, the three variables of vesk_cmd,
/// stdout and stderr on pipes, stdin inherited from the suite.
process::SpawnRequest background_tool(const SandboxHome& home, std::vector<std::string> args);

/// What a finished run yields: its exit status (the exit code is absent when
/// a signal ended the tool), all of stdout and all of stderr, and which run
/// it was, for a failed check to name.
struct ToolOutput : process::RunOutput {
  /// The run as failed checks name it, in the form of command_line ("vesk
  /// setup testid"); empty for an output that no run of the frame made.
  std::string run;
};

/// One stream of a run as text, and where it came from, so that a failed
/// check can say which stream of which run it searched. It reads as its text
/// wherever a string is wanted; copied into a plain std::string it is only
/// the text.
class StreamText {
 public:
  /// `text` read from `origin` ("the stderr of `vesk setup testid`").
  StreamText(std::string text, std::string origin)
      : text_(std::move(text)), origin_(std::move(origin)) {}
  /// The text.
  const std::string& text() const noexcept { return text_; }
  /// Where the text came from, as a failed check names it.
  const std::string& origin() const noexcept { return origin_; }

  operator const std::string&() const noexcept { return text_; }
  operator std::string_view() const noexcept { return text_; }
  /// Compares the text alone.
  friend bool operator==(const StreamText& stream, std::string_view text) noexcept {
    return stream.text_ == text;
  }

 private:
  std::string text_;
  std::string origin_;
};

/// `output` as the frame's output of the run named `run`.
ToolOutput named_run(process::RunOutput output, std::string run);

/// How failure messages name a run: the program's file name and its
/// arguments, separated by blanks ("vesk setup testid").
std::string command_line(std::string_view program, const std::vector<std::string>& args);

/// Starts `request` as a process of `context`'s case: its process group is
/// recorded with the case, so whatever the process leaves running is killed
/// when the case ends. Throws std::system_error when it cannot start.
process::Child start_tool(const process::SpawnRequest& request,
                          const harness::CaseContext& context);

/// Fails the case when a finished run could not be read whole: with
/// "<command> exited but left a process holding its standard output open"
/// (standard error, or both) when another process kept a stream open past
/// the grace time, with the generic message for an unexpected error and
/// the error when reading a stream failed, and with kept_limit_message when
/// a stream brought more than the suite keeps of it.
void check_read_whole(const ToolOutput& output, std::string_view command,
                      harness::SourceLocation where = harness::SourceLocation::current());

/// The failure of a run whose `stream` ("stdout", "stderr", "stdout and
/// stderr") passed process::kept_stream_limit: "the tool's stdout passed
/// the 16 MiB the suite keeps of one stream (`vesk poll x`)".
std::string kept_limit_message(std::string_view stream, std::string_view command);

/// Runs the invocation to its end. A failure to start or to wait fails the
/// case with `context`, ": " and the error's description; a run that cannot
/// be read whole fails it as check_read_whole says.
ToolOutput run_tool(const ToolInvocation& invocation, std::string_view context,
                    harness::SourceLocation where = harness::SourceLocation::current());

/// Runs the invocation to its end. A failure to start or to wait fails the
/// case with the generic message for an unexpected error and the error.
ToolOutput run_tool(const ToolInvocation& invocation,
                    harness::SourceLocation where = harness::SourceLocation::current());

/// A clean-up run: runs the invocation to its end and drops the outcome
/// unseen, a failure to start included.
void run_tool_cleanup(const ToolInvocation& invocation) noexcept;

/// The captured bytes as text: invalid UTF-8 becomes U+FFFD (see
/// harness::utf8_lossy),
/// named as "the stdout of `RUN`" (or stderr) after the output's run.
StreamText stdout_text(const ToolOutput& output);
StreamText stderr_text(const ToolOutput& output);

}  // namespace frame
