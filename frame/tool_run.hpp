#pragma once

#include <optional>
#include "harness/source_location.hpp"
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/process.hpp"
#include "frame/sandbox_home.hpp"

namespace frame {

/// One prepared run of the tool: the tool path, its arguments in order,
/// environment changes made on the child alone, and optional stdin bytes.
/// It has no working directory of its own and no time limit.
struct ToolInvocation {
  std::string executable;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env_add;
  std::vector<std::string> env_remove;
  std::optional<std::string> stdin_bytes;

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

/// A run of the tool path pointed at `home`: HOME and USERPROFILE are the
/// home, ZEM_HOME is home/.zem (added in this order); no arguments, no input.
ToolInvocation vesk_cmd(const SandboxHome& home);

/// The child-process form of an invocation: stdin, stdout, stderr on pipes.
SpawnRequest to_spawn_request(const ToolInvocation& invocation);

/// A tool process that a case starts itself and keeps in the background:
/// the tool path with `args`, the three variables of vesk_cmd, stdout and
/// stderr on pipes, stdin inherited from the suite.
SpawnRequest background_tool(const SandboxHome& home, std::vector<std::string> args);

/// What a finished run yields.
struct RunOutput {
  std::optional<int> exit_code;  ///< absent when a signal ended the tool
  std::string stdout_bytes;
  std::string stderr_bytes;
};

/// The RunOutput of a child the case waited for itself.
RunOutput to_run_output(ChildOutput output);

/// Runs the invocation to its end. A failure to start or to wait fails the
/// case with `context`, ": " and the error's description.
RunOutput run_tool(const ToolInvocation& invocation, std::string_view context,
                   harness::SourceLocation where = harness::SourceLocation::current());

/// Runs the invocation to its end. A failure to start or to wait fails the
/// case with the generic message for an unexpected error and the error.
RunOutput run_tool(const ToolInvocation& invocation,
                   harness::SourceLocation where = harness::SourceLocation::current());

/// A clean-up run: runs the invocation to its end and drops the outcome
/// unseen, a failure to start included.
void run_tool_cleanup(const ToolInvocation& invocation) noexcept;

/// The captured bytes as text: invalid UTF-8 becomes U+FFFD (see utf8_lossy).
std::string stdout_text(const RunOutput& output);
std::string stderr_text(const RunOutput& output);

}  // namespace frame
