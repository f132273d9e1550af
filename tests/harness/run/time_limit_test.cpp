// Time reports and limits: --ensure-time fails a case past its critical time,
// --report-time shows times, coloured by the thresholds of the environment.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_cases.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

// naps_briefly sleeps 50 ms: past a 1 ms critical time however fast the machine.
const std::map<std::string, std::string> tiny_limit{{"NATIVE_VESK_TEST_TIME_INTEGRATION", "0,1"}};

TEST(TimeLimit, EnsureTimeFailsACasePastItsCriticalTime) {
  const auto run = run_harness_on(sleepy_table(), {{"-Zunstable-options", "--ensure-time"}, tiny_limit});
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.out.find("test naps_briefly ... FAILED (time limit exceeded) <0."), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n"
                         "    naps_briefly\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("\nfailures:\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos) << run.out;
}

TEST(TimeLimit, WithoutEnsureTimeTheSameCasePasses) {
  const auto run = run_harness_on(sleepy_table(), {{"-Zunstable-options", "--report-time"}, tiny_limit});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("test naps_briefly ... ok <0."), std::string::npos) << run.out;
}

TEST(TimeLimit, DefaultThresholdsLetABriefCasePass) {
  const auto run = run_harness_on(sleepy_table(), {{"-Zunstable-options", "--ensure-time"}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("test naps_briefly ... ok <"), std::string::npos) << run.out;
}

TEST(TimeLimit, MachineReportsCarryTheReason) {
  const auto json = run_harness_on(
      sleepy_table(), {{"-Zunstable-options", "--ensure-time", "--format=json"}, tiny_limit});
  EXPECT_NE(json.out.find(R"({ "type": "test", "name": "naps_briefly", "event": "failed", )"
                          R"("exec_time": )"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"(, "reason": "time limit exceeded" })"), std::string::npos) << json.out;
  const auto junit = run_harness_on(
      sleepy_table(), {{"-Zunstable-options", "--ensure-time", "--format=junit"}, tiny_limit});
  EXPECT_NE(junit.out.find("<failure message=\"time limit exceeded\" type=\"assert\"/>"),
            std::string::npos)
      << junit.out;
}

struct ColorRow {
  std::string label;
  std::string thresholds;
  std::string painted_time;
};

class TimeColor : public testing::TestWithParam<ColorRow> {};

TEST_P(TimeColor, FollowsTheThresholds) {
  const auto run = run_harness_on(
      sleepy_table(), {{"-Zunstable-options", "--report-time", "--color=always"},
                       {{"NATIVE_VESK_TEST_TIME_INTEGRATION", GetParam().thresholds}}});
  EXPECT_NE(run.out.find("\x1b[32mok\x1b[0m " + GetParam().painted_time), std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, TimeColor,
    testing::Values(ColorRow{"past_critical", "0,1", "\x1b[31m<0."},
                    ColorRow{"past_warning", "1,600000", "\x1b[33m<0."},
                    ColorRow{"within", "600000,600000", "<0."}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace harness_test
