/*
 * Checks how a tool is run for a case: the environment and input it gets, what is captured, and
 * how each way of failing reaches the case. Fake scripts stand in for the tool, and some print
 * what they received, so the tests see the child's side and not just the invocation. run_tool
 * turns a failed start or output left held open into a CaseFailure, while a non-zero exit or a
 * signal is handed back for check_exit to judge. run_tool_cleanup lets all of these pass.
 */
#include "frame/tool_run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fake_cmd.hpp"
#include "frame/checks.hpp"
#include "harness/case/case.hpp"
#include "outside_case.hpp"
#include "own_environment.hpp"

namespace {

using test_common::fake_cmd;
using test_common::fake_tool;

// Gives an empty string when the link cannot be read, because the error is dropped.
std::string readlink_of(const char* path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// What the child itself sees, not what the invocation says it should.
TEST(VeskCmd, PointsTheToolAtTheHome) {
  // Runs start from the environment the context gives, not from this
  // process's own, which the test leaves as it is.
  const harness::CaseContext context(
      std::string(test_common::test_tool_path),
      process::Environment(
          test_common::own_environment().with({{"VESK_SESSION_ID", "outer-session"}}, {})));
  const frame::SandboxHome home = frame::make_home(context);
  EXPECT_EQ(frame::vesk_cmd(home).executable, test_common::test_tool_path);
  const std::string path = home.path().string();
  // The lines the probe prints after the arguments, with all three variables leading into the
  // sandbox.
  const std::string environment =
      "--\nHOME=" + path + "\nUSERPROFILE=" + path + "\nZEM_HOME=" + path + "/.zem\n";

  const frame::ToolOutput kept =
      frame::run_tool(fake_cmd(home, "args_env_probe.sh").arg("deliver").arg("a b"));
  // rfind with position 0 tests for a prefix. What follows "stdin=pipe:" identifies the pipe and
  // differs from run to run.
  EXPECT_EQ(kept.stdout_bytes.rfind(
                "deliver\na b\n" + environment + "VESK_SESSION_ID=outer-session\nstdin=pipe:", 0),
            0U)
      << kept.stdout_bytes;

  // Removing a variable on the invocation must win over the context, which still sets it.
  const frame::ToolOutput removed = frame::run_tool(
      fake_cmd(home, "args_env_probe.sh").arg("setup").remove_env("VESK_SESSION_ID"));
  EXPECT_EQ(removed.stdout_bytes.rfind("setup\n" + environment + "VESK_SESSION_ID unset\n", 0), 0U)
      << removed.stdout_bytes;

  // A background tool shares the suite's stdin and has the same variables.
  process::SpawnRequest background = frame::background_tool(home, {"poll", "id", "--once"});
  // Only the program is swapped for the probe; the arguments and environment stay as
  // background_tool made them.
  background.program = fake_tool("args_env_probe.sh");
  const process::RunOutput polled = process::Child::spawn(background).communicate();
  // The child names the same file behind descriptor 0 as this process does, which shows that stdin
  // was passed on and not replaced by a pipe.
  EXPECT_EQ(polled.stdout_bytes,
            "poll\nid\n--once\n" + environment +
                "VESK_SESSION_ID=outer-session\nstdin=" + readlink_of("/proc/self/fd/0") + "\n");
}

TEST(RunTool, RunsWithInputAndCapturesBothStreams) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  const frame::ToolOutput output =
      frame::run_tool(fake_cmd(home, "echo_input.sh").input("hello world\n"), "failed to run");
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, "hello world\n");
  EXPECT_EQ(frame::stderr_text(output), "echo_input\n");
}

TEST(RunTool, SignalledToolHasNoExitCodeAndComparesAsMinusOne) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  const frame::ToolOutput output = frame::run_tool(fake_cmd(home, "killed_by_signal.sh"));
  // A tool killed by a signal has no exit code at all. check_exit puts -1 in its place, so a check
  // for 0 fails and reports left: -1.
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
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  // With a context the message starts with it; without one it starts with "unexpected error". Both
  // then give the system's error number, kind and text.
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
    // The failure must name the call in this test and not a place inside run_tool. The first call
    // stands three lines below this one and the second two lines further, so adding or removing a
    // line in between means changing these offsets.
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

// A clean-up run really runs the tool, and whatever becomes of the run (no
// such file, killed, input never read, a failing exit) the case goes on.
TEST(RunToolCleanup, IgnoresEveryOutcome) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  frame::run_tool_cleanup(fake_cmd(home, "does_not_exist.sh"));
  frame::run_tool_cleanup(fake_cmd(home, "not_executable.sh"));
  frame::run_tool_cleanup(fake_cmd(home, "killed_by_signal.sh"));
  // 1 MiB is more than a pipe holds by default, so the input cannot all be written while the tool
  // does not read.
  frame::run_tool_cleanup(fake_cmd(home, "never_reads.sh").input(std::string(1 << 20, 'x')));
  frame::run_tool_cleanup(fake_cmd(home, "marks_home_and_fails.sh").arg("cleanup"));
  // The marker is named after the argument. It proves that the tool really ran, which ignored
  // outcomes alone could not show.
  EXPECT_TRUE(std::filesystem::exists(home.path() / "ran-cleanup"));
}

TEST(RunTool, TextChecksSeeReplacementCharacters) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  const frame::ToolOutput output = frame::run_tool(fake_cmd(home, "invalid_utf8.sh"));
  const std::string text = frame::stderr_text(output);
  // The invalid byte sits inside the word SENT. It must become U+FFFD and not be dropped, or the
  // search for SENT:recvr below would match text the tool never wrote.
  EXPECT_EQ(text, "SEN\xEF\xBF\xBDT:recvr\nREADY:testid\n");
  EXPECT_THROW(frame::check_contains(text, "SENT:recvr", "got: {}"), harness::CaseFailure);
  EXPECT_NO_THROW(frame::check_contains(text, "READY:testid", "got: {}"));
  EXPECT_NO_THROW(frame::check_not_contains(text, "SENT:recvr", "got: {}"));
}

}  // namespace

namespace {

TEST(RunTool, ToolLeavingItsOutputHeldFailsTheCase) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  try {
    // The tool itself exits, but a process it started keeps both output streams open, so their end
    // never comes. The run must fail and name the script and its arguments, without the directory.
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
