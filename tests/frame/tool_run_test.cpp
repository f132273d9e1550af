#include "frame/tool_run.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "fake_tools.hpp"
#include "frame/checks.hpp"
#include "harness/case.hpp"

namespace {

using frame_test::fake_tool;

frame::ToolInvocation fake_cmd(const frame::SandboxHome& home, std::string_view tool) {
  frame::ToolInvocation invocation = frame::vesk_cmd(home);
  invocation.executable = fake_tool(tool);
  return invocation;
}

TEST(VeskCmd, PointsTheToolAtTheHome) {
  const frame::SandboxHome home = frame::make_home();
  const frame::ToolInvocation invocation = frame::vesk_cmd(home);
  const std::string path = home.path().string();
  EXPECT_EQ(invocation.executable, frame_test::test_tool_path);
  EXPECT_TRUE(invocation.args.empty());
  EXPECT_TRUE(invocation.env_remove.empty());
  EXPECT_FALSE(invocation.stdin_bytes.has_value());
  using Env = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(invocation.env_add,
            (Env{{"HOME", path}, {"USERPROFILE", path}, {"ZEM_HOME", path + "/.zem"}}));

  const process::SpawnRequest request = frame::to_spawn_request(
      frame::ToolInvocation(invocation).arg("setup").arg("id").remove_env("VESK_SESSION_ID"));
  EXPECT_EQ(request.program, invocation.executable);
  EXPECT_EQ(request.args, (std::vector<std::string>{"setup", "id"}));
  EXPECT_EQ(request.env_set, invocation.env_add);
  EXPECT_EQ(request.env_remove, (std::vector<std::string>{"VESK_SESSION_ID"}));
  EXPECT_EQ(request.stdin_mode, process::Stdio::pipe);

  const process::SpawnRequest background = frame::background_tool(home, {"poll", "id", "--once"});
  EXPECT_EQ(background.args, (std::vector<std::string>{"poll", "id", "--once"}));
  EXPECT_EQ(background.env_set, invocation.env_add);
  EXPECT_EQ(background.stdin_mode, process::Stdio::inherit);
  EXPECT_EQ(background.stdout_mode, process::Stdio::pipe);
  EXPECT_EQ(background.stderr_mode, process::Stdio::pipe);
}

TEST(RunTool, RunsWithInputAndCapturesBothStreams) {
  const frame::SandboxHome home = frame::make_home();
  const frame::RunOutput output =
      frame::run_tool(fake_cmd(home, "echo_input.sh").input("hello world\n"), "failed to run");
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, "hello world\n");
  EXPECT_EQ(frame::stderr_text(output), "echo_input\n");
}

TEST(RunTool, SignalledToolHasNoExitCodeAndComparesAsMinusOne) {
  const frame::SandboxHome home = frame::make_home();
  const frame::RunOutput output = frame::run_tool(fake_cmd(home, "killed_by_signal.sh"));
  EXPECT_FALSE(output.status.code.has_value());
  EXPECT_NO_THROW(frame::check_exit(output, -1, "killed"));
  try {
    frame::check_exit(output, 0, "should exit 0");
    ADD_FAILURE() << "check_exit passed";
  } catch (const harness::CaseFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "assertion `left == right` failed: should exit 0\n  left: -1\n right: 0");
  }
}

TEST(RunTool, StartFailureFailsTheCaseWithItsContext) {
  const frame::SandboxHome home = frame::make_home();
  const struct {
    std::string_view tool;
    std::optional<std::string_view> context;
    std::string expected;
  } rows[] = {
      {"does_not_exist.sh", "failed to run vesk setup testid",
       R"(failed to run vesk setup testid: Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {"not_executable.sh", std::nullopt,
       R"(unexpected error: Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
  };
  for (const auto& row : rows) {
    const frame::ToolInvocation invocation = fake_cmd(home, row.tool);
    const int line = __LINE__ + 3;
    try {
      if (row.context) {
        frame::run_tool(invocation, *row.context);
      } else {
        frame::run_tool(invocation);
      }
      ADD_FAILURE() << row.tool << " ran";
    } catch (const harness::CaseFailure& failure) {
      EXPECT_EQ(failure.what(), row.expected);
      EXPECT_GE(failure.where().line(), static_cast<unsigned>(line));
      EXPECT_LE(failure.where().line(), static_cast<unsigned>(line + 2));
    }
  }
}

TEST(RunToolCleanup, IgnoresEveryOutcome) {
  const frame::SandboxHome home = frame::make_home();
  EXPECT_NO_FATAL_FAILURE(frame::run_tool_cleanup(fake_cmd(home, "does_not_exist.sh")));
  EXPECT_NO_FATAL_FAILURE(frame::run_tool_cleanup(fake_cmd(home, "killed_by_signal.sh")));
  frame::run_tool_cleanup(fake_cmd(home, "never_reads.sh").input(std::string(1 << 20, 'x')));
}

TEST(RunTool, TextChecksSeeReplacementCharacters) {
  const frame::SandboxHome home = frame::make_home();
  const frame::RunOutput output = frame::run_tool(fake_cmd(home, "invalid_utf8.sh"));
  const std::string text = frame::stderr_text(output);
  EXPECT_EQ(text, "SEN\xEF\xBF\xBDT:recvr\nREADY:testid\n");
  EXPECT_THROW(frame::check_contains(text, "SENT:recvr", "got: {}"), harness::CaseFailure);
  EXPECT_NO_THROW(frame::check_contains(text, "READY:testid", "got: {}"));
  EXPECT_NO_THROW(frame::check_not_contains(text, "SENT:recvr", "got: {}"));
}

}  // namespace

namespace {

TEST(RunTool, ToolLeavingItsOutputHeldFailsTheCase) {
  const frame::SandboxHome home = frame::make_home();
  try {
    frame::run_tool(fake_cmd(home, "leaves_sleep_holding_stdout.sh").arg("setup").arg("testid"),
                    "failed to run");
    ADD_FAILURE() << "the run passed";
  } catch (const harness::CaseFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "leaves_sleep_holding_stdout.sh setup testid exited but left a process holding "
                 "its standard output and standard error open");
  }
}

}  // namespace
