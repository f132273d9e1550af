/*
 * Turns a prepared run of the tool into a child process, waits for its end and hands back its
 * streams as named text. vesk_cmd builds an invocation from a home, and run_tool passes it to
 * run_to_end, which starts it through start_tool and records it in the transcript.
 * check_read_whole then fails the case if a stream was not read whole. background_tool only builds
 * a request, for a process the case starts itself.
 */
#include "frame/tool_run.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "frame/checks.hpp"
#include "frame/run_record.hpp"
#include "harness/case/case_context.hpp"
#include "harness/text/path_text.hpp"
#include "harness/text/text.hpp"
#include "process/kept_stream.hpp"

namespace frame {
namespace {

// Shared by vesk_cmd and background_tool, so that foreground and background runs see the same
// home.
std::vector<std::pair<std::string, std::string>> home_environment(const SandboxHome& home) {
  const std::string path = harness::path_text(home.path());
  return {{"HOME", path}, {"USERPROFILE", path}, {"ZEM_HOME", harness::path_text(home.zem_home())}};
}

ToolOutput run_to_end(const ToolInvocation& invocation) {
  // Opened before the start, so that a tool that cannot start still shows up in the transcript.
  RunRecord record(invocation);
  // Optional because the child is made inside the first try block but used in the second, which
  // lets a failed start and a failed wait be recorded differently.
  std::optional<process::Child> child;
  try {
    child.emplace(start_tool(to_spawn_request(invocation), invocation.context));
  } catch (const std::system_error& error) {
    record.could_not_start(error.code());
    throw;
  }
  try {
    // An invocation without stdin bytes passes an empty string, the same as one whose input was
    // set to nothing.
    ToolOutput output =
        named_run(child->communicate(invocation.stdin_bytes.value_or(std::string())),
                  command_line(invocation.executable, invocation.args));
    record.ended(output);
    return output;
  } catch (const std::system_error& error) {
    record.note("waiting for it failed: " + describe_error(error.code()));
    throw;
  }
}

StreamText stream_text(std::string_view stream, const std::string& bytes,
                       const ToolOutput& output) {
  std::string origin = "the " + std::string(stream);
  // For the run "vesk setup testid" the origin reads "the stderr of `vesk setup testid`"; an
  // output without a run gives just "the stderr".
  if (!output.run.empty()) origin += " of `" + output.run + '`';
  return StreamText(harness::utf8_lossy(bytes), std::move(origin));
}

// The stream that passed the bound of what the suite keeps, or both.
std::string_view cut_streams(const ToolOutput& output) {
  if (output.stdout_cut && output.stderr_cut) return "stdout and stderr";
  // With neither flag set this would answer "stderr", so the caller tests the flags first. The
  // same holds for held_streams.
  return output.stdout_cut ? "stdout" : "stderr";
}

std::string_view held_streams(const ToolOutput& output) {
  if (output.stdout_left_open && output.stderr_left_open) {
    return "standard output and standard error";
  }
  return output.stdout_left_open ? "standard output" : "standard error";
}

}  // namespace

ToolInvocation vesk_cmd(const SandboxHome& home) {
  ToolInvocation invocation;
  invocation.executable = home.context().tool_path();
  invocation.env_add = home_environment(home);
  invocation.context = home.context();
  return invocation;
}

process::SpawnRequest to_spawn_request(const ToolInvocation& invocation) {
  process::SpawnRequest request;
  request.program = invocation.executable;
  request.environment = invocation.context.environment();
  request.args = invocation.args;
  request.env_set = invocation.env_add;
  request.env_remove = invocation.env_remove;
  return request;
}

process::SpawnRequest background_tool(const SandboxHome& home, std::vector<std::string> args) {
  process::SpawnRequest request;
  request.program = home.context().tool_path();
  request.environment = home.context().environment();
  request.args = std::move(args);
  request.env_set = home_environment(home);
  // to_spawn_request leaves this mode at its default; only a background tool shares the suite's
  // stdin.
  request.stdin_mode = process::Stdio::inherit;
  return request;
}

std::string command_line(std::string_view program, const std::vector<std::string>& args) {
  // "/opt/bin/vesk" with "setup" and "testid" gives "vesk setup testid". Arguments are joined
  // unquoted, so the line is for naming a run, not for pasting into a shell.
  std::string line = harness::path_text(harness::text_path(program).filename());
  for (const std::string& arg : args) line += " " + arg;
  return line;
}

process::Child start_tool(const process::SpawnRequest& request,
                          const harness::CaseContext& context) {
  process::Child child = process::Child::spawn(request);
  // The case's end kills what is left of the group and then reaps its leader.
  if (harness::CaseResources* resources = context.resources()) {
    // Without case resources the group is not taken from the child, and no case ends it.
    resources->add_group(child.take_group(), command_line(request.program, request.args));
  }
  return child;
}

void check_read_whole(const ToolOutput& output, std::string_view command,
                      harness::SourceLocation where) {
  // The order decides which message the case gets: an output that was both held open and cut is
  // reported as held open.
  if (output.stdout_left_open || output.stderr_left_open) {
    harness::fail(std::string(command) + " exited but left a process holding its " +
                      std::string(held_streams(output)) + " open",
                  where);
  }
  if (output.read_error) fail_unexpected(output.read_error, where);
  if (output.stdout_cut || output.stderr_cut) {
    harness::fail(kept_limit_message(cut_streams(output), command), where);
  }
}

std::string kept_limit_message(std::string_view stream, std::string_view command) {
  // Depends on the wording of cut_streams: "stdout and stderr" yields "the tool's stdout and
  // stderr each passed the ...", a single name leaves out "each".
  const bool both = stream.find(" and ") != std::string_view::npos;
  return "the tool's " + std::string(stream) + (both ? " each" : "") + " passed the " +
         process::kept_stream_limit_text() + " the suite keeps of one stream (`" +
         std::string(command) + "`)";
}

ToolOutput run_tool(const ToolInvocation& invocation, std::string_view context,
                    harness::SourceLocation where) {
  ToolOutput output;
  try {
    output = run_to_end(invocation);
  } catch (const std::system_error& error) {
    fail_with_error(context, error.code(), where);
  }
  // Outside the try block, since these failures carry their own messages rather than `context`.
  // named_run has set output.run by now.
  check_read_whole(output, output.run, where);
  return output;
}

ToolOutput run_tool(const ToolInvocation& invocation, harness::SourceLocation where) {
  return run_tool(invocation, unexpected_error_message, where);
}

void run_tool_cleanup(const ToolInvocation& invocation) noexcept {
  try {
    // Goes past check_read_whole, so streams left open or cut do not matter here, yet the run is
    // still recorded in the transcript.
    run_to_end(invocation);
  } catch (...) {
    // A clean-up run's outcome, a failure to start included, is not looked at.
  }
}

ToolOutput named_run(process::RunOutput output, std::string run) {
  ToolOutput named;
  // Assigns only the base part; `run` is filled in separately.
  static_cast<process::RunOutput&>(named) = std::move(output);
  named.run = std::move(run);
  return named;
}

StreamText stdout_text(const ToolOutput& output) {
  return stream_text("stdout", output.stdout_bytes, output);
}

StreamText stderr_text(const ToolOutput& output) {
  return stream_text("stderr", output.stderr_bytes, output);
}

}  // namespace frame
