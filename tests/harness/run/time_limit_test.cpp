// Time reports and limits: --ensure-time fails a case past its critical time,
// --report-time shows times, coloured by the thresholds of the environment;
// --case-timeout ends a case that is still running, and what came first, the
// case's own failure or its end from outside, is what the reports name.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "case_table.hpp"
#include "fake_cases.hpp"
#include "harness/case/case_resources.hpp"
#include "harness/run/case_runner.hpp"
#include "harness/case/failure_block.hpp"
#include "harness/report/text_report.hpp"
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

using namespace std::chrono_literals;
using test_common::named_case;

// Set once a case below saw the harness end it from outside.
std::atomic<bool> ended_from_outside{false};

// Waits until the harness ends the case from outside; the bound only keeps a
// harness that never does from hanging the test, which then fails.
void wait_for_the_end(const harness::CaseContext& context) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!context.resources()->ended_early()) {
    if (std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::sleep_for(5ms);
  }
  ended_from_outside = true;
}

// A clean-up that outlasts the case's time limit.
struct SlowCleanup {
  const harness::CaseContext& context;
  ~SlowCleanup() { wait_for_the_end(context); }
};

const harness::SourceLocation own_check_site = harness::SourceLocation::current();

void fails_then_overruns(const harness::CaseContext& context) {
  const SlowCleanup cleanup{context};
  harness::fail("its own check failed", own_check_site);
}

// What fails after the end (a tool the end killed) is its consequence.
void hangs_past_the_limit(const harness::CaseContext& context) {
  wait_for_the_end(context);
  harness::fail("its tool was killed", own_check_site);
}

struct CaseTimeoutRow {
  std::string label;
  harness::CaseBody body;
  std::string verdict;
  std::string message;
  std::string junit_message_end;
};

void PrintTo(const CaseTimeoutRow& row, std::ostream* out) { *out << row.label; }

class CaseTimeout : public testing::TestWithParam<CaseTimeoutRow> {};

TEST_P(CaseTimeout, TheFirstFailureInTimeIsTheCause) {
  const auto& row = GetParam();
  harness::CaseDesc desc = named_case("timed", row.body);
  desc.source_file = "cases/timed.cpp";
  desc.start_line = 7;
  desc.start_column = 6;
  const harness::CaseDesc table[] = {desc};
  for (const std::string format : {"pretty", "junit"}) {
    ended_from_outside = false;
    const auto run =
        run_harness_on(table, {{"-Zunstable-options", "--case-timeout", "1", "--format", format}});
    EXPECT_TRUE(ended_from_outside) << "the case was never ended from outside";
    EXPECT_EQ(run.status, 101) << run.out;
    if (format == "pretty") {
      EXPECT_NE(run.out.find("test timed ... " + row.verdict + "\n"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(row.message), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find(row.junit_message_end + "\" type=\"assert\"/>"), std::string::npos)
          << run.out;
    }
  }
}

const std::string own_check_position = harness::relative_source_path(own_check_site.file_name()) +
                                       ':' + std::to_string(own_check_site.line()) + ':' +
                                       std::to_string(own_check_site.column());

INSTANTIATE_TEST_SUITE_P(
    Rows, CaseTimeout,
    testing::Values(
        // Regression: the limit that ended the slow clean-up was reported
        // as the cause, at the case's declaration.
        CaseTimeoutRow{
            "check_failed_first", fails_then_overruns, "FAILED",
            "thread 'timed' failed at " + own_check_position + ":\nits own check failed\n",
            "message=\"" + own_check_position + ": its own check failed"},
        CaseTimeoutRow{"hung_until_the_limit", hangs_past_the_limit, "FAILED (time limit exceeded)",
                       "thread 'timed' failed at cases/timed.cpp:7:6:\n"
                       "case exceeded the time limit of 1 s\n",
                       "message=\"cases/timed.cpp:7:6: case exceeded the time limit of 1 s"}),
    [](const auto& info) { return info.param.label; });

// Regression: a case the run's interrupt ended was given the time limit as
// its cause. (The run does not report such a case; its result says why.)
TEST(CaseTimeout, AnInterruptedCaseIsNotCalledATimeLimit) {
  const harness::CaseDesc desc = named_case("interrupted", hangs_past_the_limit);
  auto resources = std::make_shared<harness::CaseResources>();
  resources->end_early(harness::EndCause::interrupt, "interrupted");
  std::ostringstream out;
  std::ostringstream err;
  harness::Console console(out, err, false);
  const harness::CaseResult result =
      harness::run_case(desc, harness::RunConfig{}, console, resources);
  EXPECT_EQ(result.outcome, harness::Outcome::failed);
  EXPECT_EQ(result.end_cause, harness::EndCause::interrupt);
  harness::TextReporter reporter(harness::TextReporter::Layout::pretty, console, {});
  reporter.finished(result);
  EXPECT_EQ(out.str(), "test interrupted ... FAILED\n");
}

}  // namespace
}  // namespace harness_test
