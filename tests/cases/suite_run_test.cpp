#include <string>

#include <gtest/gtest.h>

#include "suite_report.hpp"

namespace {

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) {
    ++count;
  }
  return count;
}

TEST(Suite, PassesEveryCaseAgainstTheReferenceTool) {
  const auto run = suite_report::run_suite(NATIVE_VESK_SUITE, {});
  EXPECT_EQ(run.exit_code, 0) << run.report << run.errors;
  EXPECT_NE(run.report.find("running 22 tests\n"), std::string::npos) << run.report;
  EXPECT_EQ(count_of(run.report, " ... ok\n"), 22u) << run.report;
  EXPECT_NE(run.report.find("test result: ok. 22 passed; 0 failed;"), std::string::npos)
      << run.report;
}

TEST(Suite, ListsTheTwentyTwoCases) {
  const auto run = suite_report::run_suite(NATIVE_VESK_SUITE, {"--list"});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(count_of(run.report, ": test\n"), 22u) << run.report;
  EXPECT_NE(run.report.find("native_setup: test\n"), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("deferred_send_does_not_wake_idle_poll: test\n"), std::string::npos)
      << run.report;
}

}  // namespace
