#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "explore/executor.hpp"
#include "junit_schema.hpp"
#include "process/child.hpp"
#include "scratch.hpp"
#include "suite_report.hpp"
#include "tests/common/own_environment.hpp"

namespace {

namespace fs = std::filesystem;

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
                    // The seed's first sequence stops, sets up and delivers
                    // in its sequential part: the finding shrinks without
                    // the concurrent part, whose idle poll costs its limit
                    // in every candidate that keeps it, and needs no reruns.
                    PlantedRow{"dead_after_restart", "249", "1", "exit", 3},
                    PlantedRow{"poll_hands_out_first_only", "1", "1", "lost", 5}),
    [](const testing::TestParamInfo<PlantedRow>& info) { return std::string(info.param.fault); });

/// A planted fault whose shrunk replay shows it whenever it runs: the seed
/// whose first sequence finds it, what the replay prints with the fault
/// planted and not without it, and what it prints against the reference tool
/// (the stand-in without VESK_FAULT) and not with the fault.
struct ReplayRow {
  std::string_view fault;
  std::string_view seed;
  std::string fault_shows;
  std::string reference_shows;
};

void PrintTo(const ReplayRow& row, std::ostream* out) { *out << row.fault; }

class PastedReplay : public testing::TestWithParam<ReplayRow> {};

// The replay block of the report's first finding: the lines after "replay
// (paste into sh):" up to the rerun line.
std::string replay_of(const std::string& report) {
  constexpr std::string_view head = "  replay (paste into sh):\n";
  const std::size_t start = report.find(head);
  const std::size_t end = report.find("  rerun: ", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return report.substr(start + head.size(), end - start - head.size());
}

// The home the replay says it made: "# the lines above made the home HOME;".
std::string home_made_by(const std::string& replay) {
  constexpr std::string_view head = "# the lines above made the home ";
  const std::size_t start = replay.find(head);
  if (start == std::string::npos) return {};
  const std::size_t end = replay.find(';', start);
  return replay.substr(start + head.size(), end - start - head.size());
}

// A line of a message's body, its token and number and `padding` bytes of
// it, right before the line a poll writes after the body it hands out.
std::string line_then_sender(const std::string& token, std::string_view number,
                             std::size_t padding, const std::string& from) {
  return token + " " + std::string(number) + " " + std::string(padding, 'x') +
         "\n__REPLY_TO__:" + from;
}

// Runs the replay file `script` with sh in the folder `cwd`, as a developer
// would, with HOME and TMPDIR the test's own and VESK_FAULT as given (empty:
// the stand-in is the reference tool).
process::RunOutput run_replay(const fs::path& script, const fs::path& cwd, const fs::path& home,
                              const fs::path& tmp, std::string_view fault) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/bin/sh";
  launch.args = {"-c", "cd \"$1\" && exec sh \"$2\"", "sh", cwd.string(), script.string()};
  launch.env_set = {{"VESK_FAULT", std::string(fault)},
                    {"HOME", home.string()},
                    {"TMPDIR", tmp.string()}};
  auto sh = process::Child::spawn(launch);
  // Only a hang guard: a replay here ends within a few seconds.
  return sh.communicate({}, {.limit = std::chrono::seconds(60)});
}

// The shrunk replay, written to a file and run with sh, makes its home in the
// folder the exploration made its homes in, shows the fault against the
// faulty tool, and does not against the reference; it writes nothing outside
// the home it names (its folder, the shell's HOME and working folder stay as
// they were).
TEST_P(PastedReplay, ShowsTheFaultOnlyWithTheFaultyTool) {
  const ReplayRow& row = GetParam();
  const test_common::Scratch root("explore-replay");
  const fs::path tmp = root.path() / "tmp";
  const fs::path cwd = root.path() / "cwd";
  const fs::path home = root.path() / "home";
  for (const fs::path& dir : {tmp, cwd, home}) ASSERT_TRUE(fs::create_directory(dir)) << dir;
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, explore_args(row.seed, "1"),
      {{"VESK_FAULT", std::string(row.fault)}, short_poll_limit, {"TMPDIR", tmp.string()}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const std::string replay = replay_of(run.stdout_bytes);
  ASSERT_FALSE(replay.empty()) << run.stdout_bytes;
  const std::string made = home_made_by(replay);
  ASSERT_TRUE(made.starts_with(tmp.string() + "/")) << replay;
  EXPECT_TRUE(fs::is_empty(tmp)) << "the exploration left a home";
  const fs::path script = root.path() / "replay.sh";
  std::ofstream file(script);
  file << replay;
  file.close();
  ASSERT_TRUE(file) << "cannot write " << script;

  for (const bool faulty : {true, false}) {
    SCOPED_TRACE(faulty ? "with the fault" : "against the reference tool");
    const auto pasted = run_replay(script, cwd, home, tmp, faulty ? row.fault : "");
    ASSERT_FALSE(pasted.timed_out) << replay;
    const std::string shown = pasted.stdout_bytes + pasted.stderr_bytes;
    const std::string& expected = faulty ? row.fault_shows : row.reference_shows;
    const std::string& not_expected = faulty ? row.reference_shows : row.fault_shows;
    EXPECT_NE(shown.find(expected), std::string::npos) << replay << "printed:\n" << shown;
    EXPECT_EQ(shown.find(not_expected), std::string::npos) << replay << "printed:\n" << shown;
    EXPECT_TRUE(fs::is_directory(fs::path(made) / ".zem")) << made;
    const std::vector<std::string> only_the_home{fs::path(made).filename().string()};
    EXPECT_EQ(test_common::entry_names(tmp), only_the_home);
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_TRUE(fs::is_empty(home));
    // As the replay's last line says, so that the next run starts afresh.
    fs::remove_all(made);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PastedReplay,
    testing::Values(
        // Confirmed for an id never set up, given to its prefix's listener.
        ReplayRow{"prefix_misrouted", "1", "SENT:tnda", "NO_PERCH:tnda"},
        // Cut after 4 KiB: a body of 139980 bytes, quoted by awk, handed out
        // by a poll in the foreground.
        ReplayRow{"body_cut_4k", "6", line_then_sender("tk00001", "0000064", 36, "s00001"),
                  line_then_sender("tk00001", "0002187", 47, "s00001")},
        // Cut after 64 KiB, handed out by a poll in the background that the
        // replay waits for.
        ReplayRow{"body_cut_64k", "19", line_then_sender("tk00004", "0001024", 36, "s00004"),
                  line_then_sender("tk00004", "0001093", 47, "s00004")}),
    [](const testing::TestParamInfo<ReplayRow>& info) { return std::string(info.param.fault); });

// The test's own environment with `name` set to `value`.
process::Environment environment_with(const std::string& name, const std::string& value) {
  const process::Environment own = test_common::own_environment();
  std::vector<std::string> entries;
  for (const std::string& entry : own.entries()) {
    if (!entry.starts_with(name + "=")) entries.push_back(entry);
  }
  entries.push_back(name + "=" + value);
  return process::Environment(std::move(entries));
}

// Regression: a pasted replay ran a poll in the foreground without a limit,
// so the replay of a poll owed a message the tool lost never ended. A
// message for `abc` goes to the listener `ab` with the fault: its poll
// waits, and the replay, pasted into sh, ends it at the limit the run gave
// it; against the reference tool the same replay hands the message out.
TEST(ExecutedReplay, EndsAPollOwedALostMessageAtItsLimit) {
  using explore::StepKind;
  const auto step = [](StepKind kind, std::string id, std::vector<explore::Message> messages = {}) {
    return explore::Step{kind, std::move(id), std::string(), false, std::move(messages)};
  };
  explore::Sequence sequence;
  sequence.ids = {"ab", "abc"};
  sequence.steps = {step(StepKind::setup, "ab"), step(StepKind::setup, "abc"),
                    step(StepKind::deliver, "abc", {explore::Message{"s00001", "tk00001", 40}}),
                    step(StepKind::poll_foreground, "abc")};
  explore::ExecutionConfig config;
  config.tool = NATIVE_VESK_FAULTY_TOOL;
  config.environment = environment_with("VESK_FAULT", "prefix_misrouted");
  config.limits.poll = std::chrono::seconds(1);
  const explore::Execution execution = explore::execute(sequence, sequence.steps, config);
  ASSERT_TRUE(execution.error.empty()) << execution.error;
  ASSERT_TRUE(execution.has_finding()) << execution.transcript;
  const std::string made = home_made_by(execution.transcript);
  ASSERT_FALSE(made.empty()) << execution.transcript;

  for (const bool faulty : {true, false}) {
    SCOPED_TRACE(faulty ? "with the fault" : "against the reference tool");
    process::SpawnRequest launch;
    launch.environment = test_common::own_environment();
    launch.program = "/bin/sh";
    launch.env_set = {{"VESK_FAULT", std::string(faulty ? "prefix_misrouted" : "")}};
    auto sh = process::Child::spawn(launch);
    // Only a hang guard: the replay's poll ends after a second.
    const auto pasted = sh.communicate(execution.transcript, {.limit = std::chrono::seconds(60)});
    ASSERT_FALSE(pasted.timed_out) << execution.transcript;
    EXPECT_EQ(pasted.stdout_bytes.find("tok:tk00001") != std::string::npos, !faulty)
        << execution.transcript << "printed:\n" << pasted.stdout_bytes << pasted.stderr_bytes;
    EXPECT_TRUE(fs::is_directory(fs::path(made) / ".zem")) << made;
    fs::remove_all(made);
  }
}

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
  // A fault whose finding shrinks in a second: what is checked is the report.
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, args, {{"VESK_FAULT", "prefix_misrouted"}, short_poll_limit});
  EXPECT_EQ(run.status.code, 101) << run.stderr_bytes;
  const auto validation = test_common::validate_junit(run.stdout_bytes);
  EXPECT_TRUE(validation.valid) << validation.messages << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find(R"(<testsuite name="exploration" tests="1" failures="1")"),
            std::string::npos)
      << run.stdout_bytes;
  EXPECT_NE(run.stdout_bytes.find(R"x(<testcase classname="exploration" name="finding 1 (exit)")x"),
            std::string::npos)
      << run.stdout_bytes;
}

}  // namespace
