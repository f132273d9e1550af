#include "frame/tool_run.hpp"

#include <system_error>

#include "frame/checks.hpp"
#include "frame/os_error.hpp"
#include "frame/text.hpp"
#include "frame/tool_path.hpp"
#include "harness/case.hpp"

namespace frame {
namespace {

std::vector<std::pair<std::string, std::string>> home_environment(const SandboxHome& home) {
  const std::string path = home.path().string();
  return {{"HOME", path}, {"USERPROFILE", path}, {"ZEM_HOME", home.zem_home().string()}};
}

ChildOutput run_to_end(const ToolInvocation& invocation) {
  Child child = Child::spawn(to_spawn_request(invocation));
  // Without a limit communicate always ends with the child's output.
  return *child.communicate(invocation.stdin_bytes.value_or(std::string()));
}

}  // namespace

ToolInvocation vesk_cmd(const SandboxHome& home) {
  ToolInvocation invocation;
  invocation.executable = std::string(tool_path());
  invocation.env_add = home_environment(home);
  return invocation;
}

SpawnRequest to_spawn_request(const ToolInvocation& invocation) {
  SpawnRequest request;
  request.program = invocation.executable;
  request.args = invocation.args;
  request.env_set = invocation.env_add;
  request.env_remove = invocation.env_remove;
  return request;
}

SpawnRequest background_tool(const SandboxHome& home, std::vector<std::string> args) {
  SpawnRequest request;
  request.program = std::string(tool_path());
  request.args = std::move(args);
  request.env_set = home_environment(home);
  request.stdin_mode = Stdio::inherit;
  return request;
}

RunOutput to_run_output(ChildOutput output) {
  // A stream whose reading failed is already empty: it counts as no output.
  return {output.status.code, std::move(output.out), std::move(output.err)};
}

RunOutput run_tool(const ToolInvocation& invocation, std::string_view context,
                   harness::SourceLocation where) {
  try {
    return to_run_output(run_to_end(invocation));
  } catch (const std::system_error& error) {
    fail_with_error(context, error.code(), where);
  }
}

RunOutput run_tool(const ToolInvocation& invocation, harness::SourceLocation where) {
  return run_tool(invocation, unexpected_error_message, where);
}

void run_tool_cleanup(const ToolInvocation& invocation) noexcept {
  try {
    run_to_end(invocation);
  } catch (...) {
    // A clean-up run's outcome, a failure to start included, is not looked at.
  }
}

std::string stdout_text(const RunOutput& output) { return utf8_lossy(output.stdout_bytes); }

std::string stderr_text(const RunOutput& output) { return utf8_lossy(output.stderr_bytes); }

}  // namespace frame
