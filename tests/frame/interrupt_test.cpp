// A run interrupted by SIGINT, SIGTERM or SIGHUP ends by that signal and
// leaves nothing behind: no process of its cases (not even one that left its
// group for a session of its own), no home; the report files it was asked for
// are written whole, and an update of the expectations file is not. A
// signal the suite was started with ignored stays ignored.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "junit_schema.hpp"
#include "process/child.hpp"
#include "pid_files.hpp"
#include "process_end.hpp"
#include "scratch.hpp"
#include "tests/common/own_environment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_common::entries;
using test_common::pid_files;
using test_common::recorded_pids;

struct Scratch {
  test_common::Scratch dir{"interrupt-test"};
  const fs::path& root = dir.path();
  Scratch() {
    fs::create_directory(root / "pids");
    fs::create_directory(root / "homes");
  }
};

// Starts the interrupt suite with `ignored` (0: none) ignored, as `nohup` or
// a shell's background job would, and waits until its three tool processes
// (two runs and one poll) have recorded themselves. `options` follow the
// worker count on its command line.
process::Child start_suite(const Scratch& scratch, int ignored,
                           const std::vector<std::string>& options = {}) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = "/bin/sh";
  const std::string trap = ignored != 0 ? "trap '' " + std::to_string(ignored) + "; " : "";
  request.args = {"-c", trap + "exec \"$0\" \"$@\"", INTERRUPT_SUITE, "--test-threads", "2"};
  request.args.insert(request.args.end(), options.begin(), options.end());
  request.env_set = {{"TMPDIR", (scratch.root / "homes").string()},
                     {"FRAME_TEST_PID_DIR", (scratch.root / "pids").string()}};
  request.stdin_mode = process::Stdio::null;
  process::Child suite = process::Child::spawn(request);
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (pid_files(scratch.root / "pids").size() < 3 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  return suite;
}

class Interrupt : public testing::TestWithParam<int> {};

TEST_P(Interrupt, EndsBySignalAndLeavesNothingBehind) {
  const int signal = GetParam();
  const Scratch scratch;
  const fs::path junit = scratch.root / "report.xml";
  const fs::path events = scratch.root / "events.json";
  // An update an interrupted run does not write: the file stays as it was.
  const fs::path known = scratch.root / "known.expect";
  const std::string known_lines = "# ours\nwaits_its_turn fail -- https://bugs.example/3\n";
  test_common::write_file(known, known_lines);
  process::Child suite = start_suite(
      scratch, 0,
      {"-Zunstable-options", "--junit-path", junit.string(), "--json-path", events.string(),
       "--update-expectations", known.string()});
  ASSERT_EQ(pid_files(scratch.root / "pids").size(), 3u);
  ASSERT_EQ(::kill(suite.pid(), signal), 0);
  const process::RunOutput output = suite.communicate({}, {.limit = 30s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.signal, signal) << output.status.describe();
  const std::string line = std::string("error: test run interrupted by SIG") +
                           ::sigabbrev_np(signal) + "; cases that did not finish: ";
  EXPECT_NE(output.stderr_bytes.find(line), std::string::npos) << output.stderr_bytes;
  EXPECT_NE(output.stderr_bytes.find("hangs_beside_a_poll"), std::string::npos);
  EXPECT_NE(output.stderr_bytes.find("hangs_in_a_run"), std::string::npos);
  EXPECT_EQ(output.stderr_bytes.find("waits_its_turn"), std::string::npos);
  EXPECT_EQ(output.stdout_bytes.find("waits_its_turn"), std::string::npos) << "never started";

  // The report files a pipeline asked for are there, whole: the unfinished
  // cases as errors, the one that never started as not run.
  const std::string cause = std::string("interrupted by SIG") + ::sigabbrev_np(signal);
  const std::string document = test_common::read_file(junit);
  const auto check = test_common::validate_junit(document);
  EXPECT_TRUE(check.valid) << check.messages << document;
  EXPECT_NE(document.find(" tests=\"3\" failures=\"0\" errors=\"2\" skipped=\"1\" "),
            std::string::npos)
      << document;
  for (const std::string name : {"hangs_beside_a_poll", "hangs_in_a_run"}) {
    EXPECT_NE(document.find("name=\"" + name + "\" time=\"0.000\"><error message=\"" + cause +
                            "\" type=\"unfinished\"/>"),
              std::string::npos)
        << document;
  }
  EXPECT_NE(document.find("name=\"waits_its_turn\" time=\"0.000\"><skipped message=\"not run: "
                          "the run was " +
                          cause + "\"/>"),
            std::string::npos)
      << document;
  const std::string json = test_common::read_file(events);
  EXPECT_NE(json.find(R"("name": "hangs_in_a_run", "event": "failed", "reason": ")" + cause),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("name": "waits_its_turn", "event": "not_run", "reason": "not run: )"
                      R"(the run was )" +
                      cause + "\" }\n"),
            std::string::npos)
      << json;
  EXPECT_TRUE(json.ends_with(R"(, "not_run": 1, "reason": ")" + cause + "\" }\n")) << json;
  EXPECT_EQ(test_common::read_file(known), known_lines);
  EXPECT_NE(output.stderr_bytes.find("note: the expectations file was not updated: the run was " +
                                     cause + "\n"),
            std::string::npos)
      << output.stderr_bytes;
  EXPECT_EQ(entries(scratch.root).size(), 5u)
      << "pids, homes, the two reports and the expectations file; nothing else";

  EXPECT_TRUE(entries(scratch.root / "homes").empty());
  const std::vector<pid_t> pids = recorded_pids(scratch.root / "pids");
  EXPECT_EQ(pids.size(), 9u);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 30s)) << "pid " << pid << " is left";
  }
}

std::string signal_name(const testing::TestParamInfo<int>& info) {
  return std::string("SIG") + ::sigabbrev_np(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT, SIGTERM, SIGHUP), signal_name);

// In a run in rounds the interrupt ends the round it came in and starts no
// other; the JSON events of the cases it cut short name their round.
TEST(InterruptInRounds, EndsTheRoundAndStartsNoOther) {
  const Scratch scratch;
  const fs::path events = scratch.root / "events.json";
  process::Child suite = start_suite(
      scratch, 0, {"-Zunstable-options", "--repeat", "3", "--json-path", events.string()});
  ASSERT_EQ(pid_files(scratch.root / "pids").size(), 3u);
  ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
  const process::RunOutput output = suite.communicate({}, {.limit = 30s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.signal, SIGINT) << output.status.describe();
  EXPECT_TRUE(output.stdout_bytes.starts_with("\nrunning 3 tests, 3 rounds\n"))
      << output.stdout_bytes;
  EXPECT_EQ(output.stdout_bytes.find("round 1 of 3"), std::string::npos) << output.stdout_bytes;
  const std::string json = test_common::read_file(events);
  EXPECT_NE(json.find(R"("name": "hangs_in_a_run", "event": "failed", "round": 1, "reason": )"),
            std::string::npos)
      << json;
  // The case whose turn never came is not run in the round that started,
  // and in no round that never did.
  EXPECT_NE(json.find(R"("name": "waits_its_turn", "event": "not_run", "round": 1, )"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find(R"("event": "not_run", "round": 2)"), std::string::npos) << json;
  EXPECT_TRUE(entries(scratch.root / "homes").empty());
  // No tool of a later round ever started.
  const std::vector<pid_t> pids = recorded_pids(scratch.root / "pids");
  EXPECT_EQ(pids.size(), 9u);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 30s)) << "pid " << pid << " is left";
  }
}

// The homes --keep-homes keeps of the cases an interrupt ended are named in
// the run's kept-homes note, and they are all that is left.
TEST(InterruptKeepingHomes, NamesEveryHomeKept) {
  const Scratch scratch;
  process::Child suite = start_suite(scratch, 0, {"-Zunstable-options", "--keep-homes"});
  ASSERT_EQ(pid_files(scratch.root / "pids").size(), 3u);
  ASSERT_EQ(::kill(suite.pid(), SIGINT), 0);
  const process::RunOutput output = suite.communicate({}, {.limit = 30s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.signal, SIGINT) << output.status.describe();
  const std::vector<fs::path> homes = entries(scratch.root / "homes");
  EXPECT_EQ(homes.size(), 2u);
  const std::string note = "note: 2 homes kept: ";
  const auto at = output.stderr_bytes.find(note);
  ASSERT_NE(at, std::string::npos) << output.stderr_bytes;
  const std::string line =
      output.stderr_bytes.substr(at, output.stderr_bytes.find('\n', at) - at);
  for (const fs::path& home : homes) {
    EXPECT_NE(line.find(' ' + home.string()), std::string::npos) << line;
  }
  for (const pid_t pid : recorded_pids(scratch.root / "pids")) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 30s)) << "pid " << pid << " is left";
  }
}

class IgnoredAtStart : public testing::TestWithParam<int> {};

// Regression test for a suite started under `nohup` (SIGHUP ignored) or as a
// script's background job (SIGINT ignored) dying by that signal: blocking a
// signal to wait for it queues it even when it is ignored.
TEST_P(IgnoredAtStart, StaysIgnoredAndTheRunFinishes) {
  const int signal = GetParam();
  const Scratch scratch;
  process::Child suite = start_suite(scratch, signal);
  ASSERT_EQ(pid_files(scratch.root / "pids").size(), 3u);
  // An ignored signal is dropped when it is sent, so it is gone before the
  // tools are let go.
  ASSERT_EQ(::kill(suite.pid(), signal), 0);
  for (const fs::path& file : pid_files(scratch.root / "pids")) {
    std::ifstream pids(file);
    pid_t shell = -1;
    pids >> shell;
    for (pid_t sleeper; pids >> sleeper;) ::kill(sleeper, SIGKILL);
  }
  const process::RunOutput output = suite.communicate({}, {.limit = 30s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 0) << output.status.describe() << output.stderr_bytes;
  EXPECT_NE(output.stdout_bytes.find("test result: ok. 3 passed"), std::string::npos)
      << output.stdout_bytes;
  EXPECT_EQ(output.stderr_bytes.find("interrupted"), std::string::npos) << output.stderr_bytes;
  EXPECT_TRUE(entries(scratch.root / "homes").empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart, testing::Values(SIGHUP, SIGINT), signal_name);

}  // namespace
