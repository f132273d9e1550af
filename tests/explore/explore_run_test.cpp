#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "junit_schema.hpp"
#include "suite_report.hpp"

namespace {

// A poll owed a message that never comes is ended after a second: the runs
// here drive tools that lose messages, and the hang guard's length is not
// what they check.
const std::pair<std::string, std::string> short_poll_limit{"NATIVE_VESK_EXPLORE_POLL_LIMIT", "2"};

std::vector<std::string> explore_args(std::string_view seed, std::string_view sequences) {
  return {"-Z", "unstable-options", "--explore", "--explore-seed", std::string(seed), "--repeat",
          std::string(sequences)};
}

/// A fault planted in the faulty tool that no case catches, the seed and the
/// number of sequences within which the exploration finds it, the kind of
/// its finding, and the most steps its shrunk replay may have.
struct PlantedRow {
  std::string_view fault;
  std::string_view seed;
  std::string_view sequences;
  std::string_view kind;
  std::size_t most_steps;
};

void PrintTo(const PlantedRow& row, std::ostream* out) { *out << row.fault; }

class PlantedFault : public testing::TestWithParam<PlantedRow> {};

// The number of steps the report lists under the finding of `kind`.
std::size_t shrunk_steps(const std::string& report, std::string_view kind) {
  const std::size_t finding = report.find(" (" + std::string(kind) + ") in sequence ");
  if (finding == std::string::npos) return 0;
  const std::size_t steps = report.find("\n  steps:\n", finding);
  const std::size_t replay = report.find("\n  replay (paste into sh):\n", finding);
  std::size_t count = 0;
  for (std::size_t at = report.find("\n    ", steps); at < replay; at = report.find("\n    ", at + 1)) {
    ++count;
  }
  return count;
}

TEST_P(PlantedFault, IsFoundAndShrunkToAHandfulOfSteps) {
  const PlantedRow& row = GetParam();
  const auto run = suite_report::run_suite(NATIVE_VESK_FAULTY, explore_args(row.seed, row.sequences),
                                           {{"VESK_FAULT", std::string(row.fault)}, short_poll_limit});
  const std::string& report = run.stdout_bytes;
  EXPECT_EQ(run.status.code, 101) << report << run.stderr_bytes;
  EXPECT_NE(report.find(") in sequence "), std::string::npos) << report;
  const std::size_t steps = shrunk_steps(report, row.kind);
  EXPECT_GT(steps, 0U) << "no finding of kind " << row.kind << ":\n" << report;
  EXPECT_LE(steps, row.most_steps) << report;
  // The replay makes its own home and names the seed that finds it again.
  const std::size_t replay = report.find("replay (paste into sh):\n");
  ASSERT_NE(replay, std::string::npos) << report;
  EXPECT_NE(report.find("\nmkdir -p ", replay), std::string::npos) << report;
  EXPECT_NE(report.find("\nexport HOME=", replay), std::string::npos) << report;
  EXPECT_NE(report.find("--explore-seed " + std::string(row.seed) + " --repeat "),
            std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedFault,
    testing::Values(PlantedRow{"racing_delivery_lost", "1", "1", "lost", 5},
                    PlantedRow{"prefix_misrouted", "1", "1", "exit", 4},
                    PlantedRow{"body_cut_4k", "6", "1", "corrupted", 4},
                    PlantedRow{"body_cut_64k", "6", "1", "corrupted", 4},
                    PlantedRow{"dead_after_restart", "1", "1", "exit", 5},
                    PlantedRow{"poll_hands_out_first_only", "1", "1", "lost", 5}),
    [](const testing::TestParamInfo<PlantedRow>& info) { return std::string(info.param.fault); });

// The JSON report's lines of `type` ("finding" or "note").
std::vector<std::string> lines_of(const std::string& report, std::string_view type) {
  const std::string head = R"({ "type": ")" + std::string(type) + R"(", )";
  std::vector<std::string> lines;
  for (std::size_t at = report.find(head); at != std::string::npos;
       at = report.find(head, at + 1)) {
    lines.push_back(report.substr(at, report.find('\n', at) - at));
  }
  return lines;
}

// A tool that meets its contract: the JSON report of `sequences` sequences
// from `seed` lists no finding and ends without an error. A registration
// that said READY later than the timing bound allows is a finding for
// users, but a loaded machine can make a tool that meets the contract miss
// it, so here it alone may fail the run (the first finding of a sequence is
// the one listed; later sequences are counted only with a kind listed).
void expect_no_finding_but_timing(const process::RunOutput& run, std::string_view seed,
                                  std::string_view sequences) {
  const std::string& report = run.stdout_bytes;
  const std::vector<std::string> findings = lines_of(report, "finding");
  for (const std::string& finding : findings) {
    EXPECT_NE(finding.find(R"("kind": "registration")"), std::string::npos) << report;
    EXPECT_NE(finding.find(" registered after "), std::string::npos) << report;
  }
  EXPECT_EQ(run.status.code, findings.empty() ? 0 : 101) << report << run.stderr_bytes;
  const std::string end = R"(, "suite": "exploration", "seed": )" + std::string(seed) +
                          R"(, "sequences": )" + std::string(sequences) + ", ";
  EXPECT_NE(report.find(end), std::string::npos) << report;
  EXPECT_EQ(report.find(R"("error": )"), std::string::npos) << report;
}

// The reference tool meets its contract: no finding, and a JSON report that
// names the exploration as its suite.
TEST(ReferenceTool, ExploresWithoutAFinding) {
  auto args = explore_args("7", "3");
  args.insert(args.end(), {"--format", "json"});
  const auto run = suite_report::run_suite(NATIVE_VESK_SUITE, args);
  EXPECT_TRUE(run.stdout_bytes.starts_with(
      R"({ "type": "suite", "event": "started", "suite": "exploration", "seed": 7 })"))
      << run.stdout_bytes;
  expect_no_finding_but_timing(run, "7", "3");
}

/// Misbehaviour of the faulty tool that every case accepts, and so must the
/// exploration: a seed whose sequences meet it, and the kind of note it
/// leaves, if any (which shows the sequences met it).
struct AcceptedRow {
  std::string_view fault;
  std::string_view seed;
  std::optional<std::string_view> note;
};

void PrintTo(const AcceptedRow& row, std::ostream* out) { *out << row.fault; }

class AcceptedMisbehaviour : public testing::TestWithParam<AcceptedRow> {};

TEST_P(AcceptedMisbehaviour, ExploresWithoutAFinding) {
  const AcceptedRow& row = GetParam();
  auto args = explore_args(row.seed, "2");
  args.insert(args.end(), {"--format", "json"});
  // The default poll limit: a tool that meets the contract owes nothing
  // that never comes, and a short limit is a time bound a loaded machine
  // misses.
  const auto run =
      suite_report::run_suite(NATIVE_VESK_FAULTY, args, {{"VESK_FAULT", std::string(row.fault)}});
  expect_no_finding_but_timing(run, row.seed, "2");
  if (!row.note) return;
  const std::vector<std::string> notes = lines_of(run.stdout_bytes, "note");
  const std::string kind = R"("kind": ")" + std::string(*row.note) + '"';
  const auto of_kind = [&](const std::string& note) {
    return note.find(kind) != std::string::npos;
  };
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), of_kind)) << run.stdout_bytes;
}

// A READY line only at the poll's end (inside a longer line, or next to
// invalid UTF-8) is found missing while the poll is waited for: a note.
INSTANTIATE_TEST_SUITE_P(
    Faults, AcceptedMisbehaviour,
    testing::Values(AcceptedRow{"markers_in_longer_lines", "1", "registration"},
                    AcceptedRow{"invalid_utf8_near_markers", "1", "registration"},
                    AcceptedRow{"crlf_poll_output", "1", std::nullopt},
                    AcceptedRow{"nonzero_where_unexamined", "1", std::nullopt},
                    AcceptedRow{"reply_no_messages", "1", std::nullopt}),
    [](const testing::TestParamInfo<AcceptedRow>& info) { return std::string(info.param.fault); });

// A finding in the JUnit report: a valid document of the suite
// "exploration" with the finding as its failed case.
TEST(JunitReport, NamesTheExplorationAndItsFinding) {
  auto args = explore_args("1", "1");
  args.insert(args.end(), {"--format", "junit"});
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, args, {{"VESK_FAULT", "poll_hands_out_first_only"}, short_poll_limit});
  EXPECT_EQ(run.status.code, 101) << run.stderr_bytes;
  const auto validation = test_common::validate_junit(run.stdout_bytes);
  EXPECT_TRUE(validation.valid) << validation.messages << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find(R"(<testsuite name="exploration" tests="1" failures="1")"),
            std::string::npos)
      << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find(R"x(<testcase classname="exploration" name="finding 1 (lost)")x"),
            std::string::npos)
      << run.stdout_bytes;
}

}  // namespace
