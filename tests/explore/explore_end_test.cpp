// An exploration owns what it starts as a run of the cases does: cut short
// by a signal it ends by that signal, killed outright its guardian clears up,
// and a thread it cannot start ends it with an error; in each, no process of
// the running sequence and no home is left.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pid_files.hpp"
#include "process/child.hpp"
#include "scratch.hpp"
#include "tests/common/own_environment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_common::entries;
using test_common::pid_files;
using test_common::recorded_pids;

// The tool, each run recording its pid under its command's name; with
// EXPLORE_END_HOLD set, the first `deliver` sleeps, so the sequence that
// comes to it is held in a running process (and often beside a poll).
constexpr const char* recording_tool = R"(#!/bin/sh
echo $$ > "$EXPLORE_END_PIDS/$1-$$.tmp" && mv "$EXPLORE_END_PIDS/$1-$$.tmp" "$EXPLORE_END_PIDS/$1-$$"
if [ "$1" = deliver ] && [ -n "${EXPLORE_END_HOLD-}" ] && mkdir "$EXPLORE_END_HOLD" 2>/dev/null; then
  exec sleep 1000
fi
exec "$EXPLORE_END_REAL" "$@"
)";

struct Scratch {
  test_common::Scratch dir{"explore-end-test"};
  const fs::path& root = dir.path();
  Scratch() {
    fs::create_directory(root / "pids");
    fs::create_directory(root / "homes");
    test_common::write_file(root / "tool", recording_tool);
    fs::permissions(root / "tool", fs::perms::owner_all);
  }
};

process::Child start_exploration(const Scratch& scratch,
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = NATIVE_VESK_FAULTY;
  request.args = {"-Zunstable-options", "--explore", "--explore-seed", "1", "--repeat", "200"};
  request.env_set = {{"TMPDIR", (scratch.root / "homes").string()},
                     {"VESK_REAL", (scratch.root / "tool").string()},
                     {"EXPLORE_END_REAL", VESK_REAL_TOOL},
                     {"EXPLORE_END_PIDS", (scratch.root / "pids").string()}};
  request.env_set.insert(request.env_set.end(), env.begin(), env.end());
  request.stdin_mode = process::Stdio::null;
  return process::Child::spawn(request);
}

// Waits, as a hang guard, until a `deliver` of the exploration sleeps.
bool held_in_a_deliver(const Scratch& scratch) {
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (fs::exists(scratch.root / "held")) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void expect_nothing_left(const Scratch& scratch) {
  EXPECT_TRUE(entries(scratch.root / "homes").empty());
  const std::vector<pid_t> pids = recorded_pids(scratch.root / "pids");
  EXPECT_FALSE(pids.empty());
  for (const pid_t pid : pids) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 30s)) << "pid " << pid << " is left";
  }
}

class EndedBy : public testing::TestWithParam<int> {};

TEST_P(EndedBy, SignalLeavesNothingBehind) {
  const int signal = GetParam();
  const Scratch scratch;
  process::Child suite =
      start_exploration(scratch, {{"EXPLORE_END_HOLD", (scratch.root / "held").string()}});
  ASSERT_TRUE(held_in_a_deliver(scratch)) << "no sequence came to a deliver";
  ASSERT_EQ(::kill(suite.pid(), signal), 0);
  // A killed suite's guardian keeps its stderr until it has cleared up.
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.signal, signal) << output.status.describe() << output.stderr_bytes;
  if (signal != SIGKILL) {
    EXPECT_NE(output.stderr_bytes.find("error: exploration interrupted by SIG"), std::string::npos)
        << output.stderr_bytes;
  }
  expect_nothing_left(scratch);
}

std::string signal_name(const testing::TestParamInfo<int>& info) {
  return info.param == SIGKILL ? "SIGKILL" : info.param == SIGINT ? "SIGINT" : "SIGTERM";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBy, testing::Values(SIGINT, SIGTERM, SIGKILL), signal_name);

// A sequence whose poll cannot have its reading thread ends the exploration
// with that error, its processes and home gone.
TEST(ExplorationWithoutThreads, EndsWithTheErrorAndLeavesNothing) {
  const Scratch scratch;
  process::Child suite =
      start_exploration(scratch, {{"NATIVE_VESK_TEST_REFUSE_THREADS", "output-reader"}});
  const process::RunOutput output = suite.communicate({}, {.limit = 170s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 101) << output.status.describe() << output.stderr_bytes;
  EXPECT_NE(output.stdout_bytes.find("cannot start"), std::string::npos) << output.stdout_bytes;
  expect_nothing_left(scratch);
}

}  // namespace
