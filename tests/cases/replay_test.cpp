// A failed case against a misbehaving tool: its report names every run the
// case made, in order, and its transcript, pasted into sh, makes the tool
// fail the same way again, in the kept home with --keep-homes, or from
// nothing once the home is gone, since the transcript makes the home first.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process/child.hpp"
#include "process_end.hpp"
#include "scratch.hpp"
#include "suite_report.hpp"
#include "tests/common/own_environment.hpp"
#include "tests/common/linux_units.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view fault = "wrong_exit_codes";
constexpr std::string_view transcript_head = "# the case's tool runs";
constexpr std::string_view home_kept_head = "# home kept: ";

// A directory of the test's own that the suite makes its homes in (TMPDIR),
// removed with everything in it, kept homes included, when the test ends.
class HomeRoot {
 public:
  const std::string& path() const { return path_; }

 private:
  test_common::Scratch dir_{"replay"};
  std::string path_ = dir_.path().string();
};

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The transcript block of a failed case's output: its head line up to and
// including the line that names the kept home; empty when either is missing.
std::string transcript_of(std::string_view output) {
  const std::size_t start = output.find(transcript_head);
  if (start == std::string_view::npos) return {};
  const std::size_t kept = output.find(home_kept_head, start);
  if (kept == std::string_view::npos) return {};
  const std::size_t end = output.find('\n', kept);
  return std::string(output.substr(start, end == std::string_view::npos ? end : end + 1 - start));
}

// The command lines of a transcript: the indented lines that are no comment.
std::vector<std::string> runs_of(std::string_view transcript) {
  std::vector<std::string> runs;
  for (const std::string_view line : lines_of(transcript)) {
    const std::size_t text = line.find_first_not_of(' ');
    if (text == 0 || text == std::string_view::npos || line[text] == '#') continue;
    runs.emplace_back(line.substr(text));
  }
  return runs;
}

// The exit code the transcript gives for the run on `command_line`: the
// first "# at +T s: exit code N" comment after it.
std::optional<int> exit_code_after(std::string_view transcript, std::string_view command_line) {
  const std::size_t at = transcript.find(command_line);
  if (at == std::string_view::npos) return std::nullopt;
  constexpr std::string_view head = " s: exit code ";
  const std::size_t code = transcript.find(head, at);
  if (code == std::string_view::npos) return std::nullopt;
  return std::stoi(std::string(transcript.substr(code + head.size())));
}

std::string home_kept_in(std::string_view output) {
  for (const std::string_view line : lines_of(output)) {
    if (line.starts_with(home_kept_head)) return std::string(line.substr(home_kept_head.size()));
  }
  return {};
}

// The transcript block of a failed case's output when no home was kept: its
// head line up to the failure header.
std::string transcript_up_to_failure(std::string_view output) {
  const std::size_t start = output.find(transcript_head);
  const std::size_t header = output.find("\nthread '", start);
  if (start == std::string_view::npos || header == std::string_view::npos) return {};
  return std::string(output.substr(start, header + 1 - start));
}

// Feeds `script` to sh on its stdin, as a developer pasting it would, with
// `fault_name` (and `more` of the fake's settings) set in sh's environment.
process::RunOutput paste_into_sh(
    const std::string& script, std::string_view fault_name = fault,
    const std::vector<std::pair<std::string, std::string>>& more = {}) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/bin/sh";
  launch.env_set = {{"VESK_FAULT", std::string(fault_name)}};
  launch.env_set.insert(launch.env_set.end(), more.begin(), more.end());
  auto sh = process::Child::spawn(launch);
  // Only guards against a hang; a healthy replay ends in well under a second.
  return sh.communicate(script, {.limit = std::chrono::seconds(60)});
}

TEST(KeptHomeReplay, ReproducesTheFailedRun) {
  const HomeRoot root;
  ASSERT_FALSE(root.path().empty()) << "no directory for the homes";
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"-Zunstable-options", "--keep-homes", "--exact", "native_deliver"},
      {{"VESK_FAULT", std::string(fault)}, {"TMPDIR", root.path()}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const auto output = suite_report::failure_output(run.stdout_bytes, "native_deliver");
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;

  // The transcript, then the failure message.
  const std::string transcript = transcript_of(*output);
  ASSERT_FALSE(transcript.empty()) << *output;
  const std::size_t message = output->find("deliver should exit 0");
  ASSERT_NE(message, std::string::npos) << *output;
  EXPECT_LT(output->find(transcript_head), message) << *output;
  EXPECT_LT(output->find(home_kept_head), message) << *output;

  // Every run of the case, in the order it made them.
  const auto runs = runs_of(transcript);
  ASSERT_EQ(runs.size(), 2u) << transcript;
  EXPECT_NE(runs[0].find(" setup recvr"), std::string::npos) << runs[0];
  EXPECT_NE(runs[1].find(" deliver recvr senderid"), std::string::npos) << runs[1];
  const auto deliver_code = exit_code_after(transcript, runs[1]);
  ASSERT_TRUE(deliver_code.has_value()) << transcript;
  EXPECT_NE(*deliver_code, 0) << transcript;
  EXPECT_NE(output->find("left: " + std::to_string(*deliver_code) + "\n"), std::string::npos)
      << *output;

  // The kept home is where the transcript says, below the suite's TMPDIR,
  // and holds what the tool left in it.
  const std::string home = home_kept_in(*output);
  ASSERT_FALSE(home.empty()) << *output;
  EXPECT_TRUE(home.starts_with(root.path() + "/")) << home;
  EXPECT_TRUE(fs::is_directory(home)) << home;
  EXPECT_TRUE(fs::exists(fs::path(home) / ".zem/veskery/recvr")) << home;

  // Pasted into sh, the runs end as the failed one did: sh's status is the
  // last run's, the deliver.
  const auto replay = paste_into_sh(transcript);
  ASSERT_FALSE(replay.timed_out) << replay.stderr_bytes;
  EXPECT_EQ(replay.status.code, deliver_code)
      << "stdout: " << replay.stdout_bytes << "\nstderr: " << replay.stderr_bytes;
}

struct FreshReplayRow {
  std::string_view label;
  std::string_view fault;
  std::string_view case_name;
  /// What the replay's stdout must hold, as the failed run's did; may be empty.
  std::string_view shown;
  /// Whether the case's last run, and so the replay, fails with its exit code.
  bool last_run_fails;
};

class FreshReplay : public testing::TestWithParam<FreshReplayRow> {};

// Regression: the fixture files a case wrote itself (the host files, the
// listeners' info records) were missing from the transcript, so a pasted
// transcript reproduced the failure only in a kept home.
TEST_P(FreshReplay, ReproducesTheFailureWithTheHomeGone) {
  const FreshReplayRow& row = GetParam();
  const HomeRoot root;
  ASSERT_FALSE(root.path().empty()) << "no directory for the homes";
  const auto run = suite_report::run_suite(NATIVE_VESK_FAULTY,
                                           {"--exact", std::string(row.case_name)},
                                           {{"VESK_FAULT", std::string(row.fault)},
                                            {"TMPDIR", root.path()}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const auto output = suite_report::failure_output(run.stdout_bytes, row.case_name);
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
  EXPECT_TRUE(fs::is_empty(root.path())) << "the case's home outlived the run";

  const std::string transcript = transcript_up_to_failure(*output);
  ASSERT_FALSE(transcript.empty()) << *output;
  const auto runs = runs_of(transcript);
  ASSERT_FALSE(runs.empty()) << transcript;
  const auto last_code = exit_code_after(transcript, runs.back());
  ASSERT_TRUE(last_code.has_value()) << transcript;
  EXPECT_EQ(*last_code != 0, row.last_run_fails) << transcript;

  const auto replay = paste_into_sh(transcript, row.fault);
  ASSERT_FALSE(replay.timed_out) << replay.stderr_bytes;
  EXPECT_EQ(replay.status.code, last_code)
      << transcript << "stdout: " << replay.stdout_bytes << "\nstderr: " << replay.stderr_bytes;
  EXPECT_NE(replay.stdout_bytes.find(row.shown), std::string::npos)
      << transcript << "stdout: " << replay.stdout_bytes << "\nstderr: " << replay.stderr_bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreshReplay,
    testing::Values(
        FreshReplayRow{"failing_exit_code", fault, "native_deliver", "", true},
        FreshReplayRow{"info_records_the_case_wrote", "resume_lists_workers",
                       "native_session_resume_skip_worker", "testbird-w1", false}),
    [](const auto& info) { return std::string(info.param.label); });

// The moment at the start of the line that holds `text` ("# at +T s: TEXT"),
// in seconds; none when no line holds it.
std::optional<double> moment_of(std::string_view transcript, std::string_view text) {
  for (const std::string_view line : lines_of(transcript)) {
    const std::size_t at = line.find("# at +");
    if (at == std::string_view::npos || line.find(text) == std::string_view::npos) continue;
    return std::stod(std::string(line.substr(at + 6)));
  }
  return std::nullopt;
}

// Regression: a poll that ended while the case slept was stamped with the
// moment of the probe that noticed it, so a reader took it to have run for
// as long as the case waited.
TEST(BackgroundTranscript, StampsThePollsEndWhenItEnded) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::no_exit_watch;
  const HomeRoot root;
  ASSERT_FALSE(root.path().empty()) << "no directory for the homes";
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"--exact", "deferred_send_does_not_wake_idle_poll"},
      {{"VESK_FAULT", "deferred_wakes"}, {"TMPDIR", root.path()}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const auto output =
      suite_report::failure_output(run.stdout_bytes, "deferred_send_does_not_wake_idle_poll");
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
  const std::string transcript = transcript_up_to_failure(*output);
  // The deferred send woke the poll at once; the case looked only after its
  // fixed waits, and said what it saw then.
  const auto probed = moment_of(transcript, "probe: ended");
  const auto ended = moment_of(transcript, ": exit code 0");
  ASSERT_TRUE(probed && ended) << transcript;
  EXPECT_LT(*ended, *probed) << transcript;
}

// A folder of the test's own holding every program of the system's /usr/bin
// and /bin but setsid, for a shell that has to do without it.
class PathWithoutSetsid {
 public:
  PathWithoutSetsid() {
    for (const char* folder : {"/usr/bin", "/bin"}) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path name = entry.path().filename();
        if (name == "setsid" || fs::exists(fs::symlink_status(dir_.path() / name))) continue;
        fs::create_symlink(entry.path(), dir_.path() / name);
      }
    }
  }
  std::string path() const { return dir_.path().string(); }

 private:
  test_common::Scratch dir_{"no-setsid"};
};

struct BackgroundRow {
  std::string_view label;
  /// Whether the shell finds setsid on its PATH; without it, the end walks
  /// the processes the runs started.
  bool setsid;
};

class PastedBackground : public testing::TestWithParam<BackgroundRow> {};

// Regression: a pasted transcript of a case with a background poll left the
// poll running after the paste, with the home it made; and what the poll's
// tool ran as a child of its own (here the wait before it registers) was
// left running, as the closing line reached only the process it started.
TEST_P(PastedBackground, EndsWhatItStartedAndWhatThatStartedAndNamesItsHome) {
  const BackgroundRow& row = GetParam();
  const HomeRoot root;
  ASSERT_FALSE(root.path().empty()) << "no directory for the homes";
  // The poll registers after the case delivered, so it waits for good.
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"--exact", "native_poll_and_deliver"},
      {{"VESK_FAULT", "registers_late"}, {"VESK_FAULT_DELAY", "1"}, {"TMPDIR", root.path()}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const auto output = suite_report::failure_output(run.stdout_bytes, "native_poll_and_deliver");
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
  const std::string transcript = transcript_up_to_failure(*output);
  const std::string made = "# the lines above made the home ";
  const std::size_t named = transcript.find(made);
  ASSERT_NE(named, std::string::npos) << transcript;
  const std::string home =
      transcript.substr(named + made.size(), transcript.find(';', named) - named - made.size());
  EXPECT_TRUE(home.starts_with(root.path() + "/")) << home;
  // The function that starts the poll comes before the line that uses it.
  const std::size_t defined = transcript.find("\nbackground() {");
  const std::size_t used = transcript.find("\n  background ");
  ASSERT_NE(used, std::string::npos) << transcript;
  EXPECT_LT(defined, used) << transcript;

  // The shell writes nowhere, so that nothing waits for its output: what the
  // paste left running is still running once the shell has ended (and is
  // ended with the shell's process group when `sh` goes). In the paste the
  // poll's tool waits far longer before it registers, in a `sleep` of its
  // own, which outlived the end of the tool alone.
  std::optional<PathWithoutSetsid> bare;
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/bin/sh";
  launch.env_set = {{"VESK_FAULT", "registers_late"}, {"VESK_FAULT_DELAY", "600"}};
  if (!row.setsid) launch.env_set.emplace_back("PATH", bare.emplace().path());
  launch.stdout_mode = launch.stderr_mode = process::Stdio::null;
  auto sh = process::Child::spawn(launch);
  const auto replay = sh.communicate(transcript, {.limit = std::chrono::seconds(60)});
  ASSERT_FALSE(replay.timed_out);
  EXPECT_TRUE(test_common::none_with_environment_within("HOME=" + home, std::chrono::seconds(30)))
      << transcript;
}

INSTANTIATE_TEST_SUITE_P(Rows, PastedBackground,
                         testing::Values(BackgroundRow{"with_setsid", true},
                                         BackgroundRow{"without_setsid", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Regression: a newline in TMPDIR split the comment that names the home, so
// a pasted transcript ran the rest of the path as a command. No byte of the
// path runs, the home is made where the path says, and every note and
// comment that names it keeps it on one line.
TEST(HostileTmpdir, NoByteOfThePathRuns) {
  const HomeRoot root;
  ASSERT_FALSE(root.path().empty()) << "no directory for the homes";
  const std::string canary = root.path() + "/canary";
  const std::string hostile =
      root.path() + "/it's \"q\" ;\n$(touch " + canary + ");x `touch " + canary + "`";
  ASSERT_TRUE(fs::create_directories(hostile));
  const auto run = suite_report::run_suite(
      NATIVE_VESK_FAULTY, {"-Zunstable-options", "--keep-homes", "--exact", "native_deliver"},
      {{"VESK_FAULT", std::string(fault)}, {"TMPDIR", hostile}});
  ASSERT_EQ(run.status.code, 101) << run.stdout_bytes << run.stderr_bytes;
  const auto output = suite_report::failure_output(run.stdout_bytes, "native_deliver");
  ASSERT_TRUE(output.has_value()) << run.stdout_bytes;
  const std::string transcript = transcript_of(*output);
  ASSERT_FALSE(transcript.empty()) << *output;
  const auto runs = runs_of(transcript);
  ASSERT_FALSE(runs.empty()) << transcript;
  const auto last_code = exit_code_after(transcript, runs.back());
  ASSERT_TRUE(last_code.has_value()) << transcript;

  // The note on stderr, and the comment in the transcript, name the home on
  // one line, its newline escaped.
  const std::string escaped =
      root.path() + "/it's \"q\" ;\\n$(touch " + canary + ");x `touch " + canary + "`/";
  const std::string note = "note: 1 home kept: ";
  const std::size_t noted = run.stderr_bytes.find(note);
  ASSERT_NE(noted, std::string::npos) << run.stderr_bytes;
  const std::string note_line =
      run.stderr_bytes.substr(noted, run.stderr_bytes.find('\n', noted) - noted);
  EXPECT_EQ(note_line.find(escaped), note.size()) << run.stderr_bytes;
  EXPECT_NE(transcript.find("\n# home kept: " + escaped), std::string::npos) << transcript;

  // The kept home goes, so that the paste makes it again.
  for (const auto& entry : fs::directory_iterator(hostile)) fs::remove_all(entry.path());
  const auto replay = paste_into_sh(transcript);
  ASSERT_FALSE(replay.timed_out) << replay.stderr_bytes;
  EXPECT_FALSE(fs::exists(canary)) << transcript;
  EXPECT_EQ(replay.status.code, last_code)
      << transcript << "stdout: " << replay.stdout_bytes << "\nstderr: " << replay.stderr_bytes;
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(hostile)) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1U) << transcript;
  EXPECT_TRUE(fs::is_directory(made[0] / ".zem")) << made[0];
}

}  // namespace
