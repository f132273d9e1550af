// Runs in rounds (`--repeat`, `--repeat-for`): a case that fails in some
// rounds is named with those rounds, the counts add up over every round, the
// exit status says a round failed, --fail-fast starts no case after a failing
// one, a seed gives the same rounds again, rounds overlap on several workers
// with their lines in round order, and the machine reports stay valid.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <iterator>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/harness.hpp"
#include "harness_run.hpp"
#include "junit_schema.hpp"
#include "tests/common/holds.hpp"

namespace harness_test {
namespace {

using test_common::clear_started;
using test_common::named_case;
using test_common::record_start;
using test_common::started_order;

// The flaky case fails on its 2nd and 4th run: with one worker and one run a
// round, in rounds 2 and 4.
std::atomic<int> flaky_runs{0};

void steady(const harness::CaseContext&) {}

void flaky(const harness::CaseContext& context) {
  const int run = ++flaky_runs;
  context.print("flaky run " + std::to_string(run) + "\n");
  if (run == 2 || run == 4) harness::fail("lost the race");
}

void always_fails(const harness::CaseContext&) { harness::fail("never works"); }

const harness::CaseDesc flaky_table[] = {named_case("steady", steady),
                                         named_case("flaky", flaky)};

HarnessRun run_rounds(std::vector<std::string> extra) {
  flaky_runs = 0;
  std::vector<std::string> args{"-Zunstable-options", "--test-threads=1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_harness_on(flaky_table, {args});
}

using test_common::holds;

TEST(Repeat, NamesTheFailingRoundsAndSumsTheCounts) {
  const auto run = run_rounds({"--repeat", "5"});
  EXPECT_EQ(run.status, 101) << run.err;
  EXPECT_EQ(flaky_runs, 5);
  const auto& out = run.out;
  EXPECT_TRUE(out.starts_with("\nrunning 2 tests, 5 rounds\n")) << out;
  EXPECT_TRUE(holds(out, "round 1 of 5: ok. 2 passed; 0 failed\n")) << out;
  EXPECT_TRUE(holds(out, "round 2 of 5: FAILED. 1 passed; 1 failed: flaky\n")) << out;
  EXPECT_TRUE(holds(out, "round 3 of 5: ok. 2 passed; 0 failed\n")) << out;
  EXPECT_TRUE(holds(out, "round 4 of 5: FAILED. 1 passed; 1 failed: flaky\n")) << out;
  // The output of the first failing round only, under its round.
  EXPECT_TRUE(holds(out, "---- flaky stdout (round 2) ----\nflaky run 2\n")) << out;
  EXPECT_FALSE(holds(out, "(round 4) ----")) << out;
  EXPECT_TRUE(holds(out, "\nfailures:\n    flaky\n\nfailed in some rounds:\n"
                         "    flaky: failed in 2 of 5 rounds (2, 4)\n\ntest result: FAILED. "
                         "8 passed; 2 failed; 0 ignored;"))
      << out;
}

TEST(Repeat, PassingRoundsExitZero) {
  const harness::CaseDesc table[] = {named_case("steady", steady)};
  const auto run = run_harness_on(table, {{"-Zunstable-options", "--repeat=3"}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(holds(run.out, "round 3 of 3: ok. 1 passed; 0 failed\n")) << run.out;
  EXPECT_FALSE(holds(run.out, "failed in some rounds")) << run.out;
  EXPECT_TRUE(holds(run.out, "test result: ok. 3 passed; 0 failed;")) << run.out;
}

// A run of rounds lets go of a passing case's output once the reports have
// it, unless a report shows it: with --show-output, the JUnit document still
// holds every passing round's output.
TEST(Repeat, ShowOutputKeepsEveryPassingRoundsOutput) {
  const std::string path = testing::TempDir() + "repeat-show-output.xml";
  const auto run = run_rounds({"--repeat", "5", "--show-output", "--junit-path", path});
  EXPECT_EQ(run.status, 101) << run.err;
  std::ifstream file(path);
  const std::string document((std::istreambuf_iterator<char>(file)), {});
  for (const int passing : {1, 3, 5}) {
    EXPECT_TRUE(holds(document, "flaky run " + std::to_string(passing))) << document;
  }
  std::remove(path.c_str());
}

TEST(Repeat, FailFastStartsNoRoundAfterAFailingOne) {
  const auto run = run_rounds({"--repeat", "5", "--fail-fast"});
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(flaky_runs, 2);
  EXPECT_TRUE(holds(run.out, "round 2 of 5: FAILED.")) << run.out;
  EXPECT_FALSE(holds(run.out, "round 3 of 5")) << run.out;
  EXPECT_TRUE(holds(run.out, "    flaky: failed in 1 of 2 rounds (2)\n")) << run.out;
  EXPECT_TRUE(holds(run.out, "test result: FAILED. 3 passed; 1 failed;")) << run.out;
}

TEST(Repeat, ListsTheFirstTwentyFailingRounds) {
  const harness::CaseDesc table[] = {named_case("broken", always_fails)};
  const auto run = run_harness_on(table, {{"-Zunstable-options", "--repeat", "23", "-q"}});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(holds(run.out, "    broken: failed in 23 of 23 rounds (1, 2, 3, 4, 5, 6, 7, 8, 9, "
                             "10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, ...)\n"))
      << run.out;
  EXPECT_TRUE(holds(run.out, "test result: FAILED. 0 passed; 23 failed;")) << run.out;
}

using test_common::letter_cases;

std::vector<std::string> start_order(std::vector<std::string> args) {
  clear_started();
  args.insert(args.begin(), {"-Zunstable-options", "--test-threads=1", "--shuffle-seed=99"});
  const auto run = run_harness_on(letter_cases, {args});
  EXPECT_EQ(run.status, 0) << run.err;
  return started_order();
}

TEST(Repeat, ASeedGivesTheSameRoundsAgain) {
  const auto rounds = start_order({"--repeat", "3"});
  ASSERT_EQ(rounds.size(), 24u);
  EXPECT_EQ(start_order({"--repeat", "3"}), rounds);
  const std::vector<std::string> first(rounds.begin(), rounds.begin() + 8);
  const std::vector<std::string> second(rounds.begin() + 8, rounds.begin() + 16);
  const std::vector<std::string> third(rounds.begin() + 16, rounds.end());
  // Round 1 is the run without rounds; the others draw orders of their own.
  EXPECT_EQ(first, start_order({}));
  EXPECT_NE(second, first);
  EXPECT_NE(third, second);
}

TEST(Repeat, JsonEventsCarryTheirRound) {
  const auto run = run_rounds({"--repeat", "3", "--format", "json"});
  EXPECT_EQ(run.status, 101);
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> suite_events;
  std::vector<int> finished_rounds;
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);  // throws, failing the test, if it does not
    if (event["type"] == "suite") {
      suite_events.push_back(event);
      continue;
    }
    ASSERT_TRUE(event.contains("round")) << line;
    if (event["event"] != "started") finished_rounds.push_back(event["round"].get<int>());
  }
  EXPECT_EQ(finished_rounds, (std::vector<int>{1, 1, 2, 2, 3, 3}));
  ASSERT_EQ(suite_events.size(), 2u) << run.out;
  EXPECT_EQ(suite_events[0]["event"], "started");
  EXPECT_EQ(suite_events[0]["test_count"], 2);
  EXPECT_EQ(suite_events[1]["event"], "failed");
  EXPECT_EQ(suite_events[1]["passed"], 5);
  EXPECT_EQ(suite_events[1]["failed"], 1);
  EXPECT_TRUE(holds(run.out, R"("name": "flaky", "event": "failed", "round": 2,)")) << run.out;
}

TEST(Repeat, JunitHasACasePerRound) {
  const auto run = run_rounds({"--repeat", "3", "--format", "junit"});
  EXPECT_EQ(run.status, 101);
  const auto check = test_common::validate_junit(run.out);
  EXPECT_TRUE(check.valid) << check.messages << run.out;
  EXPECT_TRUE(holds(run.out, R"x(tests="6" failures="1" errors="0")x")) << run.out;
  EXPECT_TRUE(holds(run.out, R"x(name="steady (round 3)")x")) << run.out;
  EXPECT_TRUE(holds(run.out, R"x(name="flaky (round 2)" time=")x")) << run.out;
  const auto failure = run.out.find("<failure");
  EXPECT_GT(failure, run.out.find(R"x(name="flaky (round 2)")x")) << run.out;
  EXPECT_LT(failure, run.out.find(R"x(name="flaky (round 3)")x")) << run.out;
}

std::vector<nlohmann::json> json_events(const std::string& text) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  return events;
}

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The slow case's first run (round 1) waits until its second run (round 2)
// has ended, which only a round started beside an unfinished one allows; it
// fails if that never comes. Its later runs end at once.
std::mutex slow_lock;
std::condition_variable slow_changed;
int slow_runs = 0;
bool later_slow_ended = false;

void slow_in_round_one(const harness::CaseContext&) {
  std::unique_lock lock(slow_lock);
  if (++slow_runs > 1) {
    later_slow_ended = true;
    slow_changed.notify_all();
    return;
  }
  if (!slow_changed.wait_for(lock, std::chrono::seconds(30), [] { return later_slow_ended; })) {
    harness::fail("no case of round 2 ran while round 1 was still running");
  }
}

TEST(Repeat, RoundsOverlapAndTheirLinesComeInOrder) {
  slow_runs = 0;
  later_slow_ended = false;
  const harness::CaseDesc table[] = {named_case("steady", steady),
                                     named_case("slow", slow_in_round_one)};
  const std::string path = testing::TempDir() + "repeat-overlap.json";
  const auto run = run_harness_on(
      table, {{"-Zunstable-options", "--repeat", "2", "--test-threads", "2", "--json-path", path}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto& out = run.out;
  const auto first_line = out.find("round 1 of 2: ok. 2 passed; 0 failed\n");
  EXPECT_NE(first_line, std::string::npos) << out;
  EXPECT_LT(first_line, out.find("round 2 of 2: ok. 2 passed; 0 failed\n")) << out;

  // Round 2's slow case started while round 1's ran (and ended before it:
  // round 1's passed, and passes only once round 2's body has returned; the
  // two workers may still report them in either order).
  std::vector<std::string> order;
  for (const auto& event : json_events(read_text(path))) {
    if (event["type"] != "test") continue;
    order.push_back(event["event"].get<std::string>() + ' ' + event["name"].get<std::string>() +
                    ' ' + std::to_string(event["round"].get<int>()));
  }
  const auto at = [&order](const std::string& entry) {
    return std::find(order.begin(), order.end(), entry) - order.begin();
  };
  EXPECT_LT(at("started slow 2"), at("ok slow 1")) << testing::PrintToString(order);
  EXPECT_LT(at("ok slow 2"), static_cast<long>(order.size())) << testing::PrintToString(order);
  EXPECT_LT(at("ok slow 1"), static_cast<long>(order.size())) << testing::PrintToString(order);
  std::remove(path.c_str());
}

// On several workers a case may have started beside the failing one, but
// none starts after the failure is reported.
TEST(Repeat, FailFastStartsNoCaseAfterTheFailureOnSeveralWorkers) {
  const harness::CaseDesc table[] = {named_case("steady", steady),
                                     named_case("broken", always_fails),
                                     named_case("steady_too", steady)};
  const auto run = run_harness_on(table, {{"-Zunstable-options", "--repeat", "20", "--test-threads",
                                           "3", "--fail-fast", "--format", "json"}});
  EXPECT_EQ(run.status, 101) << run.err;
  const auto events = json_events(run.out);
  bool failed = false;
  std::size_t results = 0;
  for (const auto& event : events) {
    if (event["type"] != "test") continue;
    if (event["event"] == "started") {
      EXPECT_FALSE(failed) << run.out;
    } else {
      ++results;
    }
    if (event["event"] == "failed") failed = true;
  }
  EXPECT_TRUE(failed) << run.out;
  EXPECT_LT(results, 60u) << run.out;
}

void takes_a_while(const harness::CaseContext&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// However short the time, one round runs; the report counts the rounds run.
TEST(RepeatFor, RunsRoundsAndCountsThem) {
  const harness::CaseDesc table[] = {named_case("takes_a_while", takes_a_while)};
  const auto run =
      run_harness_on(table, {{"-Zunstable-options", "--repeat-for", "1s", "--test-threads", "1"}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto& out = run.out;
  EXPECT_TRUE(out.starts_with("\nrunning 1 test, rounds for 1s\n")) << out;
  EXPECT_TRUE(holds(out, "\nround 1: ok. 1 passed; 0 failed\n")) << out;
  std::size_t round_lines = 0;
  for (auto at = out.find("\nround "); at != std::string::npos; at = out.find("\nround ", at + 1)) {
    ++round_lines;
  }
  EXPECT_GE(round_lines, 1u);
  const std::string ran =
      "\nran " + std::to_string(round_lines) + (round_lines == 1 ? " round\n" : " rounds\n");
  EXPECT_TRUE(holds(out, ran)) << out;
  EXPECT_TRUE(holds(out, "test result: ok. " + std::to_string(round_lines) + " passed;")) << out;
}

}  // namespace
}  // namespace harness_test
