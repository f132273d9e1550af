// Running cases: order, parallelism, failures, expected failures, the
// long-running notice and the measured duration.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/entry.hpp"
#include "harness/reporter.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using namespace std::chrono_literals;

// Runs small hand-built case tables through run_harness_on and checks the report text, the exit
// status and the order in which cases started. Cases leave their trace in file-level state:
// record_start appends its letter to started_order under order_lock, and the two meeting cases
// signal each other through a pair of promises. That state outlives a single test, so a test that
// relies on it resets it before its run. Order checks use one worker, because with more the
// recorded order would depend on thread timing.
std::mutex order_lock;
std::vector<std::string> started_order;

// Case bodies are plain functions without arguments, so the letter to record is a template
// argument and each tag gives a function of its own. The lock is needed because cases may run on
// several worker threads.
template <char Tag>
void record_start() {
  std::lock_guard guard(order_lock);
  started_order.push_back(std::string(1, Tag));
}

TEST(RunLoop, OneWorkerRunsCasesInTableOrder) {
  // The names are out of alphabetical order on purpose: a run that sorted its cases would record
  // a, b, c, d, e and fail the check.
  const harness::CaseDesc table[] = {
      named_case("e", record_start<'e'>), named_case("b", record_start<'b'>),
      named_case("d", record_start<'d'>), named_case("a", record_start<'a'>),
      named_case("c", record_start<'c'>),
  };
  started_order.clear();
  const auto run = run_harness_on(table, {{"--test-threads", "1"}});
  EXPECT_EQ(started_order, (std::vector<std::string>{"e", "b", "d", "a", "c"}));
  EXPECT_EQ(run.status, 0);
}

TEST(RunLoop, EnvironmentSetsWorkerCount) {
  const harness::CaseDesc table[] = {
      named_case("e", record_start<'e'>), named_case("a", record_start<'a'>),
      named_case("c", record_start<'c'>),
  };
  started_order.clear();
  // The argument list is empty, so the worker count can come only from the environment pair.
  const auto run = run_harness_on(table, {{}, {{"NATIVE_VESK_TEST_THREADS", "1"}}});
  EXPECT_EQ(started_order, (std::vector<std::string>{"e", "a", "c"}));
  EXPECT_EQ(run.status, 0);
}

// Each of the two cases waits for the other, so they pass only side by side.
std::promise<void> first_arrived;
std::promise<void> second_arrived;

// Each side signals before it waits; if both waited first, neither would ever arrive. The
// five-second limit turns a run that is not parallel into a failed case instead of a hang.
void meet_first() {
  first_arrived.set_value();
  if (second_arrived.get_future().wait_for(5s) != std::future_status::ready) {
    harness::fail("the second case never ran alongside");
  }
}

void meet_second() {
  second_arrived.set_value();
  if (first_arrived.get_future().wait_for(5s) != std::future_status::ready) {
    harness::fail("the first case never ran alongside");
  }
}

TEST(RunLoop, TwoWorkersRunCasesSideBySide) {
  const harness::CaseDesc table[] = {named_case("meet_first", meet_first),
                                     named_case("meet_second", meet_second)};
  // A promise can be set only once and gives out its future only once, so both are replaced before
  // the run. Without this, repeating the test in one process would throw std::future_error.
  first_arrived = {};
  second_arrived = {};
  const auto run = run_harness_on(table, {{"--test-threads", "2"}});
  EXPECT_EQ(run.status, 0) << run.out;
}

void passes() {}
void fails() { harness::fail("planned failure"); }

TEST(RunLoop, FailingCasesDoNotStopTheOthers) {
  std::vector<std::string> names;
  // Numbers run from 10 to 21, all two digits wide, so no name is the beginning of another.
  for (int i = 0; i < 12; ++i) names.push_back("case_" + std::to_string(10 + i));
  std::vector<harness::CaseDesc> table;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The remainder is 1 for i = 1, 4, 7 and 10, so case_11, case_14, case_17 and case_20 fail.
    // That gives the 8 passed and 4 failed of the summary below.
    table.push_back(named_case(names[i], i % 3 == 1 ? fails : passes));
  }
  const auto run = run_harness_on(table, {{"--test-threads", "3"}});
  // Each line is looked up on its own, since three workers may finish their cases in any order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto line = "test " + names[i] + " ... " + (i % 3 == 1 ? "FAILED" : "ok") + "\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
  EXPECT_NE(mask_duration(run.out).find("\ntest result: FAILED. 8 passed; 4 failed; 0 ignored; "
                                        "0 measured; 0 filtered out; finished in X.XXs\n\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 101);
}

TEST(RunLoop, FailFastStartsNoCaseAfterTheFirstFailure) {
  const harness::CaseDesc table[] = {
      named_case("a", record_start<'a'>), named_case("b_fails", fails),
      named_case("c", record_start<'c'>), named_case("d", record_start<'d'>),
  };
  started_order.clear();
  // One worker makes "after the failure" definite: a passes, b_fails fails, and c and d must not
  // start. The summary counts only the two cases that ran. b_fails records no letter, so
  // started_order holds just a.
  const auto run = run_harness_on(table, {{"-Zunstable-options", "--fail-fast", "--test-threads=1"}});
  EXPECT_EQ(started_order, (std::vector<std::string>{"a"}));
  EXPECT_EQ(run.out.find("test c ..."), std::string::npos) << run.out;
  EXPECT_NE(mask_duration(run.out).find("\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; "
                                        "0 measured; 0 filtered out; finished in X.XXs\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 101);

  // The same table without the option is the control: c and d now start, so it was the option that
  // held them back. The list still holds the a of the first run and must be cleared.
  started_order.clear();
  const auto without = run_harness_on(table, {{"--test-threads=1"}});
  EXPECT_EQ(started_order, (std::vector<std::string>{"a", "c", "d"}));
}

// The nap is three times the 150 ms threshold used below, long enough for a repeated notice to
// show. It is also the lower bound, 0.45 s, for the reported durations.
void naps() { std::this_thread::sleep_for(450ms); }

TEST(RunLoop, LongRunningCaseIsNoticedOnceAndNotStopped) {
  const harness::CaseDesc table[] = {named_case("quick", passes),
                                     named_case("sleepy", naps)};
  RunSetup setup{{"--test-threads", "2"}};
  setup.notice_after = 150ms;
  const auto run = run_harness_on(table, setup);
  const std::string notice = "test sleepy has been running for over 0.15 seconds\n";
  const auto first = run.out.find(notice);
  ASSERT_NE(first, std::string::npos) << run.out;
  // The search resumes one character past the first match, so a second copy of the notice would be
  // found.
  EXPECT_EQ(run.out.find(notice, first + 1), std::string::npos) << run.out;
  EXPECT_LT(first, run.out.find("test sleepy ... ok\n"));
  EXPECT_EQ(run.out.find("test quick has been running"), std::string::npos);
  EXPECT_GE(reported_seconds(run.out), 0.45);
  EXPECT_EQ(run.status, 0);
}

// The threshold is injected everywhere else so tests see the notice without
// waiting a minute; here the defaults a real run starts from must name 60.
TEST(RunLoop, NoticeNamesTheDefaultSixtySeconds) {
  std::ostringstream out;
  std::ostringstream err;
  // Only the streams and a lookup that finds no variable are given, which leaves notice_after at
  // its default.
  const harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  EXPECT_EQ(io.notice_after, 60s);
  EXPECT_EQ(harness::RunSettings{}.notice_after, 60s);

  harness::Console console(out, err, false);
  const auto reporter = harness::make_reporter(harness::ReportFormat::pretty, console, {});
  reporter->still_running("sleepy");
  EXPECT_EQ(out.str(), "test sleepy has been running for over 60 seconds\n");
}

TEST(RunLoop, DurationIsMeasured) {
  const harness::CaseDesc table[] = {named_case("sleepy", naps)};
  const auto run = run_harness_on(table, {});
  EXPECT_GE(reported_seconds(run.out), 0.45) << run.out;
  // The upper bound catches a wrong unit: 450 ms reported as 450 seconds would pass the check
  // above but not this one.
  EXPECT_LT(reported_seconds(run.out), 30.0) << run.out;
}

// An int does not derive from std::exception and so has no what() text to report; throws_logic
// covers the case that has one.
void throws_number() { throw 42; }
void throws_logic() { throw std::logic_error("bad state"); }

// The passes field is the outcome the harness should report, not whether the body returns: a body
// that fails as expected has passes set to true.
struct ExpectationRow {
  std::string label;
  void (*body)();
  harness::ExpectedFailure expected;
  std::string_view expected_message;
  bool passes;
  std::string message_part;
};

class Expectation : public testing::TestWithParam<ExpectationRow> {};

TEST_P(Expectation, DecidesTheOutcome) {
  const auto& row = GetParam();
  harness::CaseDesc judged = named_case("judged", row.body);
  // A fixed place lets the rows expect the literal text cases/judged.cpp:7:6 wherever this test's
  // own source lies.
  judged.source_file = "cases/judged.cpp";
  judged.start_line = 7;
  judged.start_column = 6;
  judged.expected_failure = row.expected;
  judged.expected_message = row.expected_message;
  const harness::CaseDesc table[] = {judged};
  const auto run = run_harness_on(table, {});
  EXPECT_EQ(run.status, row.passes ? 0 : 101) << run.out;
  EXPECT_NE(run.out.find(row.passes ? "test judged ... ok\n" : "test judged ... FAILED\n"),
            std::string::npos);
  EXPECT_NE(run.out.find(row.message_part), std::string::npos) << run.out;
}

// The expected message has to be only a part of the real one: fails() reports "planned failure",
// so "planned" is accepted and "other" is not. When a failure is expected, a body that simply
// returns counts as failed, with or without a message.
INSTANTIATE_TEST_SUITE_P(
    Rows, Expectation,
    testing::Values(
        ExpectationRow{"returns", passes, harness::ExpectedFailure::none, "", true, "1 passed"},
        ExpectationRow{"non_std_exception", throws_number, harness::ExpectedFailure::none, "", false,
                       "thread 'judged' failed at cases/judged.cpp:7:6:\nunexpected exception: "},
        ExpectationRow{"std_exception", throws_logic, harness::ExpectedFailure::none, "", false,
                       "\nunexpected exception: bad state\n"},
        ExpectationRow{"any_failure_fails", fails, harness::ExpectedFailure::any, "", true, "1 passed"},
        ExpectationRow{"any_failure_returns", passes, harness::ExpectedFailure::any, "", false,
                       "cases/judged.cpp:7:6:\nnote: case did not fail as expected\n"},
        ExpectationRow{"message_matches", fails, harness::ExpectedFailure::with_message, "planned",
                       true, "1 passed"},
        ExpectationRow{"message_differs", fails, harness::ExpectedFailure::with_message, "other",
                       false, "expected to contain: `other`"},
        ExpectationRow{"message_case_returns", passes, harness::ExpectedFailure::with_message,
                       "planned", false, "did not fail as expected"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace harness_test
