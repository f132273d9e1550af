// The suite judged by an expectations file, against the tool that misbehaves
// on request (VESK_FAULT): each kind of line, as the exit status and the
// three reports show it; files refused before any case runs; and the
// update's round trip. Each run takes only the cases its row needs.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "junit_schema.hpp"
#include "linux_units.hpp"
#include "scratch.hpp"
#include "suite_report.hpp"
#include "tests/common/holds.hpp"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

using test_common::holds;

// The tag of the system the tests run on (a POSIX-only build on Linux is
// "posix"), and one of another.
constexpr std::string_view here = test_common::linux_units ? "linux" : "posix";
constexpr std::string_view elsewhere = "windows";

// `text` with each "{here}" and "{elsewhere}" replaced by its tag.
std::string tagged(std::string text) {
  for (const auto& [name, tag] : {std::pair{std::string_view("{here}"), here},
                                  std::pair{std::string_view("{elsewhere}"), elsewhere}}) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), tag);
    }
  }
  return text;
}

// A run of the faulty suite with its reports, in a folder of its own.
struct JudgedRun {
  test_common::Scratch scratch{"expectations"};
  std::string file = test_common::utf8(scratch.path() / "vesk.expect");
  std::string events_path = test_common::utf8(scratch.path() / "events.json");
  std::string junit_path = test_common::utf8(scratch.path() / "report.xml");
  process::RunOutput output;

  // Writes `lines` as the file, then runs the suite on it with `args`.
  void run(std::string_view lines, std::vector<std::string> args, const Env& env) {
    test_common::write_file(file, tagged(std::string(lines)));
    args.insert(args.end(), {"-Z", "unstable-options", "--expectations", file, "--json-path",
                             events_path, "--junit-path", junit_path});
    output = suite_report::run_suite(NATIVE_VESK_FAULTY, args, env);
  }

  std::vector<nlohmann::json> events() const {
    std::vector<nlohmann::json> parsed;
    if (!std::filesystem::exists(events_path)) return parsed;
    std::istringstream lines(test_common::read_file(events_path));
    for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }

  std::string junit() const {
    return std::filesystem::exists(junit_path) ? test_common::read_file(junit_path) : "";
  }

  std::string shown() const { return output.stdout_bytes + output.stderr_bytes; }
};

// The result events of `name`, in order.
std::vector<nlohmann::json> results_of(const std::vector<nlohmann::json>& events,
                                       std::string_view name) {
  std::vector<nlohmann::json> found;
  for (const auto& event : events) {
    if (event.value("type", "") == "test" && event.value("name", "") == name &&
        event.value("event", "") != "started") {
      found.push_back(event);
    }
  }
  return found;
}

/// One way a case meets its line, seen in one run of that case alone.
struct JudgedRow {
  std::string_view label;
  std::string_view fault;
  std::string_view case_name;
  /// The expectations file ("{here}": this system's tag).
  std::string_view lines;
  std::vector<std::string> extra_args;
  int status;
  /// What each round's line of the case says after "test NAME ... ".
  std::string_view outcome;
  /// The result event each round gives it, and its "expected" and
  /// "unexpected".
  std::string_view event;
  std::string_view expected;
  bool unexpected;
  /// The closing line's counts ("1 passed; 0 failed; 0 ignored") and the
  /// expectations line's ("1 failed as expected; 0 flaky passed; 0 flaky
  /// failed").
  std::string_view summary;
  std::string_view expectation_counts;
  /// What the JUnit testcase holds, and the document's failure count.
  std::string_view junit_element;
  std::string_view junit_failures;
};

void PrintTo(const JudgedRow& row, std::ostream* out) { *out << row.label; }

const std::vector<JudgedRow> judged_rows = {
    {"expected_failure", "wrong_exit_codes", "native_setup",
     "# known\nnative_setup fail [{here}] \"setup should exit 0\" -- https://bugs.example/1\n",
     {}, 0, "failed as expected (FILE:2)", "expected_failure", "fail", false,
     "0 passed; 0 failed; 0 ignored", "1 failed as expected; 0 flaky passed; 0 flaky failed",
     "<skipped message=\"expected failure: https://bugs.example/1\"/><system-out>", "0"},
    {"unexpected_pass", "", "native_setup", "native_setup fail -- https://bugs.example/1\n", {},
     101, "FAILED (passed, expected to fail: FILE:1)", "failed", "fail", true,
     "0 passed; 1 failed; 0 ignored", "0 failed as expected; 0 flaky passed; 0 flaky failed",
     "<failure message=\"passed, expected to fail: FILE:1\"", "1"},
    {"failure_for_another_reason", "wrong_exit_codes", "native_setup",
     "native_setup fail \"READY:testid\" -- the marker is missing\n", {}, 101,
     "FAILED (failed, but not as expected: FILE:1)", "failed", "fail", true,
     "0 passed; 1 failed; 0 ignored", "0 failed as expected; 0 flaky passed; 0 flaky failed",
     "setup should exit 0", "1"},
    {"line_for_another_system", "wrong_exit_codes", "native_setup",
     "native_setup fail [{elsewhere}] -- only there\n", {}, 101, "FAILED", "failed", "pass", true,
     "0 passed; 1 failed; 0 ignored", "0 failed as expected; 0 flaky passed; 0 flaky failed",
     "<failure message=\"cases/listeners.cpp:", "1"},
    {"skipped", "wrong_exit_codes", "native_setup", "native_setup skip -- needs a network\n", {}, 0,
     "ignored, needs a network", "ignored", "skip", false, "0 passed; 0 failed; 1 ignored",
     "0 failed as expected; 0 flaky passed; 0 flaky failed",
     "<skipped message=\"skipped by FILE:1: needs a network\"/>", "0"},
};

class Judged : public testing::TestWithParam<JudgedRow> {};

// The case's line, its result event and its testcase say how it met its
// line; the closing line keeps its form, `failed` counting what fails the
// run, and the expectations line before it counts the rest.
TEST_P(Judged, ByItsLine) {
  const JudgedRow& row = GetParam();
  JudgedRun run;
  std::vector<std::string> args = {std::string(row.case_name), "--exact"};
  args.insert(args.end(), row.extra_args.begin(), row.extra_args.end());
  run.run(row.lines, args, {{"VESK_FAULT", std::string(row.fault)}});
  const auto with_file = [&run](std::string_view text) {
    std::string replaced(text);
    if (const auto at = replaced.find("FILE"); at != std::string::npos) {
      replaced.replace(at, 4, run.file);
    }
    return replaced;
  };
  EXPECT_EQ(run.output.status.code, row.status) << run.shown();
  const auto outcomes = suite_report::outcomes(run.output.stdout_bytes);
  ASSERT_EQ(outcomes.size(), 1u) << run.shown();
  EXPECT_EQ(outcomes[0].second, with_file(row.outcome)) << run.shown();
  const std::string& report = run.output.stdout_bytes;
  const std::string verdict = row.status == 0 ? "ok" : "FAILED";
  EXPECT_TRUE(holds(report, "\nexpectations (" + run.file + "): " +
                                std::string(row.expectation_counts) + "\n\ntest result: " +
                                verdict + ". " + std::string(row.summary) + "; 0 measured; "))
      << report;

  const auto events = run.events();
  const auto results = results_of(events, row.case_name);
  ASSERT_EQ(results.size(), 1u) << run.shown();
  EXPECT_EQ(results[0]["event"], row.event) << results[0].dump();
  EXPECT_EQ(results[0]["expected"], row.expected) << results[0].dump();
  EXPECT_EQ(results[0]["unexpected"], row.unexpected) << results[0].dump();
  ASSERT_FALSE(events.empty());
  const auto& closing = events.back();
  EXPECT_EQ(closing["failed"], row.status == 0 ? 0 : 1) << closing.dump();
  EXPECT_TRUE(closing.contains("expectations")) << closing.dump();

  const std::string junit = run.junit();
  EXPECT_TRUE(holds(junit, with_file(row.junit_element))) << junit;
  EXPECT_TRUE(holds(junit, " failures=\"" + std::string(row.junit_failures) + "\"")) << junit;
  const auto validation = test_common::validate_junit(junit);
  EXPECT_TRUE(validation.valid) << validation.messages << junit;
}

INSTANTIATE_TEST_SUITE_P(Lines, Judged, testing::ValuesIn(judged_rows),
                         [](const auto& info) { return std::string(info.param.label); });

// A flaky case passes the run either way and is counted, round by round:
// with one worker the rounds run in turn, and every second one fails.
TEST(Judged, FlakyCaseOverRounds) {
  JudgedRun run;
  const std::string counter = test_common::utf8(run.scratch.path() / "stops");
  run.run("native_stop_all flaky -- https://bugs.example/2\n",
          {"native_stop_all", "--exact", "--repeat", "4", "--test-threads", "1"},
          {{"VESK_FAULT", "stop_fails_every_second"}, {"VESK_FAULT_COUNTER", counter}});
  EXPECT_EQ(run.output.status.code, 0) << run.shown();
  const std::string& report = run.output.stdout_bytes;
  EXPECT_TRUE(holds(report, "\nexpectations (" + run.file +
                                "): 0 failed as expected; 2 flaky passed; 2 flaky failed\n\n"
                                "test result: ok. 2 passed; 0 failed; 0 ignored; "))
      << report;
  EXPECT_TRUE(holds(report, "round 2 of 4: ok. 0 passed; 0 failed\n")) << report;
  const auto results = results_of(run.events(), "native_stop_all");
  ASSERT_EQ(results.size(), 4u) << run.shown();
  for (std::size_t round = 0; round < results.size(); ++round) {
    EXPECT_EQ(results[round]["event"], round % 2 == 0 ? "ok" : "expected_failure")
        << results[round].dump();
    EXPECT_EQ(results[round]["unexpected"], false) << results[round].dump();
  }
  const std::string junit = run.junit();
  EXPECT_TRUE(holds(junit, " failures=\"0\"")) << junit;
  EXPECT_TRUE(holds(junit, "<skipped message=\"flaky, failed: https://bugs.example/2\"/>"))
      << junit;
}

/// A file the suite refuses, and the line and words it names.
struct RefusedRow {
  std::string_view label;
  std::string_view lines;
  std::string_view error;
};

void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.label; }

class Refused : public testing::TestWithParam<RefusedRow> {};

// Checked whole before any case runs: the file's name, the line and what is
// wrong; no report is written.
TEST_P(Refused, BeforeAnyCase) {
  const RefusedRow& row = GetParam();
  JudgedRun run;
  run.run(row.lines, {"native_setup", "--exact"}, {});
  EXPECT_EQ(run.output.status.code, 101) << run.shown();
  EXPECT_EQ(run.output.stdout_bytes, "");
  EXPECT_EQ(run.output.stderr_bytes, "error: " + run.file + ":" + std::string(row.error) + "\n");
  EXPECT_FALSE(std::filesystem::exists(run.events_path));
  EXPECT_FALSE(std::filesystem::exists(run.junit_path));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    testing::Values(
        RefusedRow{"unknown_case", "# ours\n\nnative_setpu fail -- typo\n",
                   "3: no case is named `native_setpu`"},
        RefusedRow{"named_twice", "native_setup fail -- a\nnative_stop_all fail -- b\nnative_setup flaky -- c\n",
                   "3: `native_setup` is named again (first on line 1)"},
        RefusedRow{"unknown_outcome", "native_setup fial -- a\n",
                   "1: unknown outcome `fial` (fail, flaky or skip)"},
        RefusedRow{"unknown_tag", "native_setup fail [linux,macos] -- a\n",
                   "1: unknown platform `macos` (linux, windows or posix)"},
        RefusedRow{"missing_reason", "native_setup fail \"setup should exit 0\"\n",
                   "1: no reason: end the line with `-- REASON` (a reason or a link)"},
        RefusedRow{"empty_reason", "native_setup fail --  \n", "1: no reason after `--`"},
        RefusedRow{"text_on_skip", "native_setup skip \"x\" -- a\n", "1: a `skip` line takes no text"},
        RefusedRow{"unclosed_text", "native_setup fail \"x -- a\n",
                   "1: a text without its closing `\"`"}),
    [](const auto& info) { return std::string(info.param.label); });

// A file that cannot be read is refused with the system's reason.
TEST(Refused, UnreadableFile) {
  const test_common::Scratch scratch("expectations");
  const std::string missing = test_common::utf8(scratch.path() / "none");
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"native_setup", "--exact"}, {{"NATIVE_VESK_EXPECTATIONS", missing}});
  EXPECT_EQ(run.status.code, 101);
  EXPECT_EQ(run.stdout_bytes, "");
  EXPECT_EQ(run.stderr_bytes, "error: cannot read the expectations file `" + missing +
                                  "`: " + std::generic_category().message(ENOENT) + "\n");
}

// The update writes what the run calls for, keeping what it did not run and
// the comments; a rerun is green; without the fault the pass that is not
// expected names its line; failures mixed over rounds become flaky.
TEST(Update, RoundTrip) {
  const test_common::Scratch scratch("expectations");
  const std::string file = test_common::utf8(scratch.path() / "vesk.expect");
  test_common::write_file(file, "# our tool\nnative_list_empty fail -- not run here\n");
  const std::vector<std::string> cases = {"native_setup", "native_stop_all", "--exact", "-Z",
                                          "unstable-options"};
  const Env fault = {{"VESK_FAULT", "wrong_exit_codes"}};
  auto args = cases;
  args.insert(args.end(), {"--update-expectations", file});
  const auto first = suite_report::run_suite(NATIVE_VESK_FAULTY, args, fault);
  EXPECT_EQ(first.status.code, 101) << first.stderr_bytes;
  const std::string written = test_common::read_file(file);
  EXPECT_EQ(written,
            "# our tool\n"
            "native_list_empty fail -- not run here\n"
            "native_setup fail \"assertion `left == right` failed: setup should exit 0\" -- "
            "TODO: the reason or a link\n"
            "native_stop_all fail \"assertion `left == right` failed: stop --all should exit 0\" "
            "-- TODO: the reason or a link\n");
  EXPECT_TRUE(holds(first.stderr_bytes, "expectations: " + file + ": added `native_setup fail "))
      << first.stderr_bytes;

  args = cases;
  args.insert(args.end(), {"--expectations", file});
  const auto green = suite_report::run_suite(NATIVE_VESK_FAULTY, args, fault);
  EXPECT_EQ(green.status.code, 0) << green.stdout_bytes << green.stderr_bytes;
  EXPECT_TRUE(holds(green.stdout_bytes, "2 failed as expected")) << green.stdout_bytes;

  const auto fixed = suite_report::run_suite(NATIVE_VESK_FAULTY, args, {});
  EXPECT_EQ(fixed.status.code, 101) << fixed.stderr_bytes;
  EXPECT_TRUE(holds(fixed.stdout_bytes,
                    "test native_setup ... FAILED (passed, expected to fail: " + file + ":3)\n"))
      << fixed.stdout_bytes;
  EXPECT_TRUE(holds(fixed.stdout_bytes, "note: native_setup passed, but " + file +
                                            ":3 expects it to fail: remove that line\n"))
      << fixed.stdout_bytes;

  args = {"native_stop_all", "--exact", "-Z", "unstable-options", "--repeat", "2",
          "--test-threads", "1", "--update-expectations", file};
  const auto mixed = suite_report::run_suite(
      NATIVE_VESK_FAULTY, args,
      {{"VESK_FAULT", "stop_fails_every_second"},
       {"VESK_FAULT_COUNTER", test_common::utf8(scratch.path() / "stops")}});
  EXPECT_EQ(mixed.status.code, 101) << mixed.stderr_bytes;
  const std::string flaky = test_common::read_file(file);
  EXPECT_TRUE(holds(flaky, "\nnative_stop_all flaky \"assertion `left == right` failed: stop --all "
                           "should exit 0\" -- TODO: the reason or a link\n"))
      << flaky << mixed.stderr_bytes;
  EXPECT_TRUE(holds(flaky, "\nnative_setup fail ")) << flaky;
}

}  // namespace
