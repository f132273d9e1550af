// The timing margins of the two cases with fixed times, and --repeat on a
// tool whose race one run can miss: the faulty tool's poll registers late
// (VESK_FAULT=registers_late) or its normal send wakes late (wakes_late),
// by VESK_FAULT_DELAY seconds. No test asserts a time beyond the delay the
// fake tool fixes.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scratch.hpp"
#include "suite_report.hpp"
#include "tests/common/holds.hpp"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

using test_common::holds;

// The figure after `prefix` in `text` ("0.31" in "...after 0.31 s..."); -1
// when `prefix` is not there.
double figure_after(std::string_view text, std::string_view prefix) {
  const auto at = text.find(prefix);
  if (at == std::string_view::npos) return -1;
  return std::stod(std::string(text.substr(at + prefix.size(), 8)));
}

// The test's own folder, named as the suite's arguments take it.
class ScratchDir {
 public:
  const std::string& path() const { return path_; }

 private:
  test_common::Scratch dir_{"margins"};
  std::string path_ = dir_.path().string();
};

// What the suite wrote to `path`; empty when it wrote nothing there.
std::string file_text(const std::string& path) {
  return std::filesystem::exists(path) ? test_common::read_file(path) : std::string();
}

// The JSON result event of `name` (passed or failed); null when none.
nlohmann::json result_of(const std::string& events, std::string_view name) {
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    const std::string outcome = event.value("event", "");
    if (event.value("type", "") == "test" && event.value("name", "") == name &&
        (outcome == "ok" || outcome == "failed")) {
      return event;
    }
  }
  return nullptr;
}

// The margins of the JSON result event of `name`, whatever its outcome.
nlohmann::json margins_of(const std::string& events, std::string_view name) {
  const auto event = result_of(events, name);
  if (event.is_null()) return nlohmann::json::array();
  return event.value("margins", nlohmann::json::array());
}

struct NearMiss {
  std::string_view fault;
  std::string_view delay;
  std::string_view case_name;
  std::string_view step;
  /// The delay the fake tool fixes, in seconds: the figure is at least this.
  double at_least;
};

class NearMissWarning : public testing::TestWithParam<NearMiss> {};

// A tool that uses more than half of a fixed time still passes; stderr says
// by how much, stdout stays the report, and the JSON events carry the figure.
// The figure is read whatever the outcome: a machine slowed enough to make
// the fake miss the fixed time may fail the case, which then earns no
// warning, but its figure is still at least the fake's delay. A passing case
// may show a figure past its limit too: a poll that registers after the
// settle time still finds a message delivered before it.
TEST_P(NearMissWarning, NamesTheFigureOnStderrAndInJson) {
  const NearMiss& row = GetParam();
  const ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string events = scratch.path() + "/events.json";
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY,
      {"--exact", std::string(row.case_name), "-Z", "unstable-options", "--json-path", events},
      {{"VESK_FAULT", std::string(row.fault)}, {"VESK_FAULT_DELAY", std::string(row.delay)}});
  const auto result = result_of(file_text(events), row.case_name);
  ASSERT_FALSE(result.is_null()) << run.stdout_bytes << run.stderr_bytes;
  const auto margins = result.value("margins", nlohmann::json::array());
  const auto measured = std::find_if(margins.begin(), margins.end(), [&](const auto& margin) {
    return margin.value("step", "") == row.step;
  });
  ASSERT_NE(measured, margins.end()) << margins.dump();
  EXPECT_GE((*measured)["used"].get<double>(), row.at_least);
  EXPECT_FALSE(holds(run.stdout_bytes, "warning")) << run.stdout_bytes;
  if (result["event"] != "ok") return;
  EXPECT_EQ(run.status.code, 0) << run.stdout_bytes << run.stderr_bytes;
  const std::string warning = "warning: " + std::string(row.case_name) +
                              " passed, but its poll " + std::string(row.step) + " only after ";
  EXPECT_GE(figure_after(run.stderr_bytes, warning), row.at_least) << run.stderr_bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NearMissWarning,
    testing::Values(NearMiss{"registers_late", "0.3", "native_poll_and_deliver", "registered", 0.3},
                    NearMiss{"wakes_late", "1.2", "deferred_send_does_not_wake_idle_poll", "woke",
                             1.2}),
    [](const testing::TestParamInfo<NearMiss>& info) { return std::string(info.param.step); });

// The reference tool registers and wakes at once: both figures are measured,
// and a warning comes only with a figure past half of its fixed time (which
// a slowed machine may earn in earnest, never the measurement alone).
TEST(Margins, ReferenceToolMeasuredWithoutWarning) {
  const ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string events = scratch.path() + "/events.json";
  const auto run = suite_report::run_suite(
      NATIVE_VESK_SUITE, {"poll", "-Z", "unstable-options", "--json-path", events});
  ASSERT_EQ(run.status.code, 0) << run.stdout_bytes << run.stderr_bytes;
  const std::string json = file_text(events);
  std::size_t near_misses = 0;
  for (const std::string_view name :
       {"native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll"}) {
    for (const auto& margin : margins_of(json, name)) {
      if (margin["used"].get<double>() * 2 > margin["limit"].get<double>()) ++near_misses;
    }
  }
  EXPECT_EQ(margins_of(json, "native_poll_and_deliver").size(), 1u) << json;
  EXPECT_EQ(margins_of(json, "deferred_send_does_not_wake_idle_poll").size(), 2u) << json;
  std::size_t warnings = 0;
  for (std::size_t at = run.stderr_bytes.find("warning:"); at != std::string::npos;
       at = run.stderr_bytes.find("warning:", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, near_misses) << run.stderr_bytes << json;
}

// A case that fails before it waits for its poll still shows how the poll
// ended: the registration that had not come, the kill at the case's end,
// the poll's standard error.
TEST(Margins, FailedCaseRecordsHowItsPollEnded) {
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"--exact", "native_poll_and_deliver"},
      {{"VESK_FAULT", "registers_late"}, {"VESK_FAULT_DELAY", "3"}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const auto output = suite_report::failure_output(run.stdout_bytes, "native_poll_and_deliver");
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
  const auto poll = output->find("\n  background ");
  ASSERT_NE(poll, std::string::npos) << *output;
  // The block's own lines are indented further than the next run's.
  auto next_run = poll;
  do {
    next_run = output->find("\n  ", next_run + 1);
  } while (next_run != std::string::npos && output->compare(next_run, 5, "\n    ") == 0);
  const std::string block = output->substr(poll, next_run - poll);
  EXPECT_TRUE(holds(block, " s: started\n")) << block;
  EXPECT_TRUE(holds(block, ": its stderr had not said READY:p2ptest yet\n")) << block;
  EXPECT_TRUE(holds(block, ": still running when the case ended\n")) << block;
  EXPECT_TRUE(holds(block, ": killed by the suite\n")) << block;
  EXPECT_TRUE(holds(block, "# stderr")) << block;
  EXPECT_TRUE(holds(*output, "  sleep 0.5\n")) << *output;
}

// Every second poll registers 3 s late: one run of the case may pass, four
// rounds show the race, name its rounds and sum the counts. A round whose
// poll is on time passes unless the machine is slowed past the settle time,
// so only the late rounds are pinned. One worker runs the rounds one after
// another, so the polls count in round order.
TEST(Repeat, FindsTheRaceOneRunMisses) {
  const ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const Env late_every_second = {{"VESK_FAULT", "registers_late"},
                                 {"VESK_FAULT_DELAY", "3"},
                                 {"VESK_FAULT_EVERY", "2"},
                                 {"VESK_FAULT_COUNTER", scratch.path() + "/polls"}};
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY,
      {"--exact", "native_poll_and_deliver", "-Z", "unstable-options", "--repeat", "4",
       "--test-threads", "1"},
      late_every_second);
  const std::string& report = run.stdout_bytes;
  EXPECT_EQ(run.status.code, 101) << report << run.stderr_bytes;
  for (const char* round : {"2", "4"}) {
    EXPECT_TRUE(holds(report, "round " + std::string(round) +
                                  " of 4: FAILED. 0 passed; 1 failed: native_poll_and_deliver\n"))
        << report;
  }
  const auto failed = figure_after(report, "    native_poll_and_deliver: failed in ");
  EXPECT_GE(failed, 2) << report;
  EXPECT_TRUE(holds(report, " of 4 rounds (")) << report;
  const auto summary_at = report.find("test result: ");
  ASSERT_NE(summary_at, std::string::npos) << report;
  const std::string_view summary = std::string_view(report).substr(summary_at);
  const auto passed = figure_after(summary, "test result: FAILED. ");
  const auto failed_total = figure_after(summary, " passed; ");
  EXPECT_EQ(passed + failed_total, 4) << report;
  EXPECT_EQ(failed_total, failed) << report;
  EXPECT_TRUE(holds(report,
                    "timing margins over all rounds:\n"
                    "    native_poll_and_deliver: registered in "))
      << report;

  std::filesystem::remove(scratch.path() + "/polls");
  const auto fail_fast = suite_report::run_suite(
      NATIVE_VESK_FAULTY,
      {"--exact", "native_poll_and_deliver", "-Z", "unstable-options", "--repeat", "4",
       "--fail-fast", "--test-threads", "1"},
      late_every_second);
  EXPECT_EQ(fail_fast.status.code, 101) << fail_fast.stderr_bytes;
  EXPECT_FALSE(holds(fail_fast.stdout_bytes, "round 3 of 4")) << fail_fast.stdout_bytes;
  EXPECT_FALSE(holds(fail_fast.stdout_bytes, "round 4 of 4")) << fail_fast.stdout_bytes;
}

// Every poll registers 0.3 s late: over the rounds the suite's closing JSON
// event (and the spread section, when every round passed) gives the step's
// median, 99th percentile and worst at or above the delay, every measured
// round past half of the settle time. A round the machine slows past the
// settle time fails, and is still measured.
TEST(Repeat, SpreadOfATimedStepComesFromTheRounds) {
  const ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string events = scratch.path() + "/events.json";
  const auto run =
      suite_report::run_suite(NATIVE_VESK_FAULTY,
                              {"--exact", "native_poll_and_deliver", "-Z", "unstable-options",
                               "--repeat", "3", "--test-threads", "2", "--json-path", events},
                              {{"VESK_FAULT", "registers_late"}, {"VESK_FAULT_DELAY", "0.3"}});
  std::istringstream lines(file_text(events));
  nlohmann::json closing;
  for (std::string event; std::getline(lines, event);) closing = nlohmann::json::parse(event);
  ASSERT_EQ(closing.value("type", ""), "suite") << closing.dump() << run.stderr_bytes;
  ASSERT_EQ(closing["spread"].size(), 1u) << closing.dump();
  const auto& spread = closing["spread"][0];
  EXPECT_EQ(spread["name"], "native_poll_and_deliver");
  EXPECT_EQ(spread["step"], "registered");
  EXPECT_GE(spread["rounds"].get<int>(), 1);
  EXPECT_EQ(spread["past_half"], spread["rounds"]);
  EXPECT_GE(spread["median"].get<double>(), 0.3);
  EXPECT_GE(spread["p99"].get<double>(), spread["median"].get<double>());
  EXPECT_GE(spread["worst"].get<double>(), spread["p99"].get<double>());
  EXPECT_DOUBLE_EQ(spread["limit"].get<double>(), 0.5);
  if (run.status.code != 0) return;

  const std::string& report = run.stdout_bytes;
  const std::string line =
      "\ntiming margins over all rounds:\n"
      "    native_poll_and_deliver: registered in ";
  const auto at = report.find(line);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string_view rest = std::string_view(report).substr(at + line.size());
  EXPECT_GE(figure_after(rest, ""), 0.3) << report;
  EXPECT_TRUE(holds(rest, " s worst of 0.50 s (3 of 3 rounds past half)\n")) << report;
}

}  // namespace
