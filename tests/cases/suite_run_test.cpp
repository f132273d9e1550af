/*
 * Runs the built suite as a child process through run_suite and checks its exit status and the
 * text of its report. The first three tests use the suite built for the reference tool: a full
 * run, twenty repeated rounds of a filtered set, and the case listing. The last two use a suite
 * built with a tool path where nothing exists. Most checks print the captured output when they
 * fail.
 */
#include <string>

#include <gtest/gtest.h>

#include "suite_report.hpp"

namespace {

// Counts matches that do not overlap, since the search resumes after the whole needle: "aa" is
// found twice in "aaaa". The needle must not be empty, or the position would never advance and the
// loop would not end.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) {
    ++count;
  }
  return count;
}

TEST(Suite, PassesEveryCaseAgainstTheReferenceTool) {
  const auto run = suite_report::run_suite(NATIVE_VESK_SUITE, {});
  EXPECT_EQ(run.status.code, 0) << run.stdout_bytes << run.stderr_bytes;
  EXPECT_NE(run.stdout_bytes.find("running 22 tests\n"), std::string::npos) << run.stdout_bytes;
  // The total is pinned here, in the lines around it and in the --list test, so adding or removing
  // a case means changing them together.
  EXPECT_EQ(count_of(run.stdout_bytes, " ... ok\n"), 22u) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("test result: ok. 22 passed; 0 failed;"), std::string::npos)
      << run.stdout_bytes;
}

// Twenty rounds of the four delivery cases (a few seconds in all): a race in
// the reference tool or in the harness between rounds shows as a failed round.
TEST(Suite, ReferenceToolPassesTwentyRounds) {
  const auto run = suite_report::run_suite(
      NATIVE_VESK_SUITE, {"-Zunstable-options", "--repeat", "20", "native_deliver"});
  EXPECT_EQ(run.status.code, 0) << run.stdout_bytes << run.stderr_bytes;
  EXPECT_NE(run.stdout_bytes.find("running 4 tests, 20 rounds\n"), std::string::npos)
      << run.stdout_bytes;
  // The newline right after "failed" matches the round lines only; the closing line goes on with a
  // semicolon there, and sums the rounds: 20 times 4 is 80.
  EXPECT_EQ(count_of(run.stdout_bytes, ": ok. 4 passed; 0 failed\n"), 20u) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("test result: ok. 80 passed; 0 failed;"), std::string::npos)
      << run.stdout_bytes;
}

TEST(Suite, ListsTheTwentyTwoCases) {
  const auto run = suite_report::run_suite(NATIVE_VESK_SUITE, {"--list"});
  EXPECT_EQ(run.status.code, 0) << run.stderr_bytes;
  EXPECT_EQ(count_of(run.stdout_bytes, ": test\n"), 22u) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("native_setup: test\n"), std::string::npos) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("deferred_send_does_not_wake_idle_poll: test\n"), std::string::npos)
      << run.stdout_bytes;
}

// Built for a tool that is not there: one warning naming it and the system's
// reason comes before the report, and the case still runs and fails.
TEST(SuiteForAMissingTool, WarnsOnceAndStillRunsTheCase) {
  const auto run =
      suite_report::run_suite(NATIVE_VESK_MISSING_TOOL_SUITE, {"native_setup", "--exact"});
  // 101 is the status of a run with failed cases, so the missing tool counts as a case failure.
  EXPECT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  EXPECT_TRUE(run.stderr_bytes.starts_with(std::string("warning: the tool under test cannot be "
                                                       "started: ") +
                                           NATIVE_VESK_MISSING_TOOL +
                                           ": No such file or directory\n"))
      << run.stderr_bytes;
  EXPECT_EQ(count_of(run.stderr_bytes, "warning:"), 1u) << run.stderr_bytes;
  EXPECT_TRUE(run.stdout_bytes.starts_with("\nrunning 1 test\n")) << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find("test native_setup ... FAILED\n"), std::string::npos)
      << run.stdout_bytes;
}

TEST(SuiteForAMissingTool, HelpEndsWithTheTool) {
  const auto run = suite_report::run_suite(NATIVE_VESK_MISSING_TOOL_SUITE, {"--help"});
  EXPECT_EQ(run.status.code, 0) << run.stderr_bytes;
  EXPECT_TRUE(run.stdout_bytes.ends_with(std::string("This suite checks the tool at ") +
                                         NATIVE_VESK_MISSING_TOOL + " (fixed when it was built).\n"))
      << run.stdout_bytes;
}

}  // namespace
