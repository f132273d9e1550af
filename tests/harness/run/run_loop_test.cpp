// Running cases: order, parallelism, failures, expected failures, the
// long-running notice and the measured duration.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/run/entry.hpp"
#include "harness/run/run_loop.hpp"
#include "harness/report/text_report.hpp"
#include "harness_run.hpp"
#include "process/thread_start.hpp"
#include "scratch.hpp"

namespace harness_test {
namespace {

using test_common::clear_started;
using test_common::named_case;
using test_common::note_start;
using test_common::record_start;
using test_common::started_order;

using namespace std::chrono_literals;

// Each case waits for company: a second case can run beside it only when
// more than one worker runs. Any case may be the first to start (a second
// worker may begin before the first), so each one waits until two have run
// at once. Where company is expected the wait is generous, since a loaded
// machine may be slow to start the second case; where none is, a case gives
// the next one a short chance only, and what shows that none came is the
// order of the cases' starts and ends: with one worker, no case starts
// before the one before it has ended.
std::mutex company_lock;
std::condition_variable company_changed;
int running_now = 0;
bool company_seen = false;
std::chrono::milliseconds company_wait{0};
std::vector<std::string> events;

template <char Tag>
void waits_for_company(const harness::CaseContext&) {
  const std::string tag(1, Tag);
  note_start(tag);
  std::unique_lock lock(company_lock);
  events.push_back(tag + " starts");
  if (++running_now > 1) company_seen = true;
  company_changed.notify_all();
  company_changed.wait_for(lock, company_wait, [] { return company_seen; });
  events.push_back(tag + " ends");
  --running_now;
}

struct WorkerRow {
  std::string label;
  RunSetup setup;
  bool side_by_side;
};

class WorkerCount : public testing::TestWithParam<WorkerRow> {};

// With the worker count ignored, the default of one worker per processor
// would start "b" while "a" waits.
TEST_P(WorkerCount, DecidesWhetherCasesRunSideBySide) {
  const harness::CaseDesc table[] = {named_case("a", waits_for_company<'a'>),
                                     named_case("b", waits_for_company<'b'>),
                                     named_case("c", waits_for_company<'c'>)};
  clear_started();
  {
    std::lock_guard guard(company_lock);
    company_seen = false;
    company_wait = GetParam().side_by_side ? std::chrono::milliseconds(60s)
                                           : std::chrono::milliseconds(200ms);
    events.clear();
  }
  const auto run = run_harness_on(table, GetParam().setup);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::lock_guard guard(company_lock);
  EXPECT_EQ(company_seen, GetParam().side_by_side);
  if (!GetParam().side_by_side) {
    EXPECT_EQ(events, (std::vector<std::string>{"a starts", "a ends", "b starts", "b ends",
                                                "c starts", "c ends"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerCount,
    testing::Values(WorkerRow{"option_one", {.args = {"--test-threads", "1"}}, false},
                    WorkerRow{"variable_one", {.env = {{"NATIVE_VESK_TEST_THREADS", "1"}}}, false},
                    WorkerRow{"option_two", {.args = {"--test-threads", "2"}}, true},
                    WorkerRow{"variable_two", {.env = {{"NATIVE_VESK_TEST_THREADS", "2"}}}, true}),
    [](const auto& info) { return info.param.label; });

// Each of the two cases waits for the other, so they pass only side by side.
// The partner's presence is what is asserted: the wait is generous, as a
// loaded machine may start the second worker's case late; with one worker
// the test would fail after it, not pass.
constexpr auto partner_wait = 60s;
std::promise<void> first_arrived;
std::promise<void> second_arrived;

void meet_first(const harness::CaseContext&) {
  first_arrived.set_value();
  if (second_arrived.get_future().wait_for(partner_wait) != std::future_status::ready) {
    harness::fail("the second case never ran alongside");
  }
}

void meet_second(const harness::CaseContext&) {
  second_arrived.set_value();
  if (first_arrived.get_future().wait_for(partner_wait) != std::future_status::ready) {
    harness::fail("the first case never ran alongside");
  }
}

TEST(RunLoop, TwoWorkersRunCasesSideBySide) {
  const harness::CaseDesc table[] = {named_case("meet_first", meet_first),
                                     named_case("meet_second", meet_second)};
  first_arrived = {};
  second_arrived = {};
  const auto run = run_harness_on(table, {{"--test-threads", "2"}});
  EXPECT_EQ(run.status, 0) << run.out;
}

void passes(const harness::CaseContext&) {}
void fails(const harness::CaseContext&) { harness::fail("planned failure"); }

TEST(RunLoop, FailingCasesDoNotStopTheOthers) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("case_" + std::to_string(10 + i));
  std::vector<harness::CaseDesc> table;
  for (std::size_t i = 0; i < names.size(); ++i) {
    table.push_back(named_case(names[i], i % 3 == 1 ? fails : passes));
  }
  const auto run = run_harness_on(table, {{"--test-threads", "3"}});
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
  clear_started();
  const auto run = run_harness_on(table, {{"-Zunstable-options", "--fail-fast", "--test-threads=1"}});
  EXPECT_EQ(started_order(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(run.out.find("test c ..."), std::string::npos) << run.out;
  EXPECT_NE(mask_duration(run.out).find("\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; "
                                        "0 measured; 0 filtered out; finished in X.XXs\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.status, 101);

  clear_started();
  const auto without = run_harness_on(table, {{"--test-threads=1"}});
  EXPECT_EQ(started_order(), (std::vector<std::string>{"a", "c", "d"}));
}

// The run's stdout while a test that watches it runs; the case below waits
// on it for the notice it must outlast.
std::shared_ptr<OutputWatch> watched_out;
constexpr std::string_view sleepy_notice = "test sleepy has been running for over 0.15 seconds\n";

// A stop that came before any case started leaves the whole first round
// not run, in its order, so that the reports name every case of it.
TEST(RunLoop, AStopBeforeTheFirstCaseLeavesTheWholeRoundNotRun) {
  const harness::CaseDesc table[] = {named_case("a", record_start<'a'>),
                                     named_case("b", record_start<'b'>)};
  std::vector<harness::PlannedCase> plan;
  for (const harness::CaseDesc& desc : table) plan.push_back({&desc, harness::Disposition::run});
  harness::RunConfig config;
  config.test_threads = 2;
  harness::StopRequest stop;
  stop.request(SIGINT);
  std::ostringstream out;
  std::ostringstream err;
  harness::Console console(out, err, false);
  harness::Reporter told_nothing;
  clear_started();
  const harness::RunOutcome outcome = harness::run_plan(plan, config, &stop, console, told_nothing);
  EXPECT_TRUE(started_order().empty());
  EXPECT_TRUE(outcome.cut_short);
  ASSERT_EQ(outcome.not_started.size(), 2u);
  EXPECT_EQ(outcome.not_started[0].name, "a");
  EXPECT_EQ(outcome.not_started[1].name, "b");
}

void naps_past_its_notice(const harness::CaseContext&) {
  if (watched_out) watched_out->wait_for(sleepy_notice, 60s);
}

// A worker that cannot start, the second of two here, fails the run with
// one error line; the report file is still written whole, and nothing of it
// is left beside it.
TEST(RunLoop, AWorkerThatCannotStartFailsTheRun) {
  const test_common::Scratch scratch("run-loop");
  const auto junit = scratch.path() / "report.xml";
  auto starts = std::make_shared<std::atomic<int>>(0);
  const process::ThreadStarter second_refused(
      [starts](process::ThreadSite site) -> std::optional<std::error_code> {
        if (site != process::ThreadSite::worker || ++*starts != 2) return std::nullopt;
        return std::make_error_code(std::errc::not_enough_memory);
      });
  const harness::CaseDesc table[] = {named_case("first", [](const harness::CaseContext&) {}),
                                     named_case("second", [](const harness::CaseContext&) {})};
  const auto run = run_harness_on(
      table, {.args = {"--test-threads", "2", "-Zunstable-options", "--junit-path", junit.string()},
              .threads = second_refused});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "error: cannot start a worker thread: Cannot allocate memory\n");
  EXPECT_EQ(*starts, 2);
  EXPECT_TRUE(test_common::read_file(junit).ends_with("</testsuites>\n"));
  EXPECT_EQ(test_common::entry_names(scratch.path()), std::vector<std::string>{"report.xml"});
}

TEST(RunLoop, LongRunningCaseIsNoticedOnceAndNotStopped) {
  const harness::CaseDesc table[] = {named_case("quick", passes),
                                     named_case("sleepy", naps_past_its_notice)};
  RunSetup setup{{"--test-threads", "2"}};
  setup.notice_after = 150ms;
  setup.out_watch = std::make_shared<OutputWatch>();
  watched_out = setup.out_watch;
  const auto run = run_harness_on(table, setup);
  watched_out = nullptr;
  const std::string notice(sleepy_notice);
  const auto first = run.out.find(notice);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(notice, first + 1), std::string::npos) << run.out;
  EXPECT_LT(first, run.out.find("test sleepy ... ok\n"));
  EXPECT_EQ(run.out.find("test quick has been running"), std::string::npos);
  EXPECT_GE(reported_seconds(run.out), 0.15);
  EXPECT_EQ(run.status, 0);
}

// The threshold is injected everywhere else so tests see the notice without
// waiting a minute; here the notice of the default threshold, in whole
// seconds, is written as an integer.
TEST(RunLoop, NoticeNamesTheDefaultSixtySeconds) {
  std::ostringstream out;
  std::ostringstream err;
  harness::Console console(out, err, false);
  harness::TextReporter reporter(harness::TextReporter::Layout::pretty, console, {});
  reporter.still_running("sleepy");
  EXPECT_EQ(out.str(), "test sleepy has been running for over 60 seconds\n");
}

void throws_number(const harness::CaseContext&) { throw 42; }
void throws_logic(const harness::CaseContext&) { throw std::logic_error("bad state"); }

struct ExpectationRow {
  std::string label;
  harness::CaseBody body;
  harness::ExpectedFailure expected;
  std::string_view expected_message;
  bool passes;
  std::string message_part;
};

class Expectation : public testing::TestWithParam<ExpectationRow> {};

TEST_P(Expectation, DecidesTheOutcome) {
  const auto& row = GetParam();
  harness::CaseDesc judged = named_case("judged", row.body);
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
