// A suite killed outright (SIGKILL, as a CI time-out does) leaves nothing
// behind once its guardian has done its work: no tool, no daemon in a
// session of its own, no home, no temporary report file. A guardian that
// cannot start costs a run one warning line; a clean end removes nothing the
// run keeps.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/guardian/guardian.hpp"
#include "process/child.hpp"
#include "linux_units.hpp"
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

std::string proc_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The guardian of the suite run with `marker` in its environment (each test
// gives its suite a folder of its own): this test's, never another's.
// A POSIX-only build forks the suite into its guardian: its child, in a
// session of its own.
bool is_guardian(const fs::path& process, pid_t suite) {
  const pid_t pid = std::stoi(process.filename().string());
  if constexpr (!test_common::linux_units) {
    const std::string status = proc_text(process / "status");
    return ::getsid(pid) == pid &&
           status.find("\nPPid:\t" + std::to_string(suite) + "\n") != std::string::npos;
  }
  return proc_text(process / "cmdline").find(harness::guardian_argument) != std::string::npos;
}

pid_t find_guardian(const std::string& marker, pid_t suite) {
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!is_guardian(process.path(), suite)) continue;
    if (('\0' + proc_text(process.path() / "environ") + '\0').find('\0' + marker + '\0') ==
        std::string::npos) {
      continue;
    }
    return std::stoi(name);
  }
  return -1;
}

struct Scratch {
  test_common::Scratch dir{"guardian-test"};
  const fs::path& root = dir.path();
  Scratch() {
    fs::create_directory(root / "pids");
    fs::create_directory(root / "homes");
  }
  std::string marker() const { return "FRAME_TEST_PID_DIR=" + (root / "pids").string(); }
};

process::Child start_suite(const char* suite, const Scratch& scratch,
                           std::vector<std::string> args) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = suite;
  request.args = std::move(args);
  request.env_set = {{"TMPDIR", (scratch.root / "homes").string()},
                     {"FRAME_TEST_PID_DIR", (scratch.root / "pids").string()}};
  request.stdin_mode = process::Stdio::null;
  return process::Child::spawn(request);
}

bool has_temporary_report(const fs::path& dir) {
  for (const fs::path& path : entries(dir)) {
    if (path.filename().string().starts_with("report.xml.")) return true;
  }
  return false;
}

TEST(Guardian, ClearsUpAfterASuiteKilledOutright) {
  const Scratch scratch;
  const fs::path junit = scratch.root / "report.xml";
  process::Child suite = start_suite(GUARDIAN_SUITE, scratch,
                                     {"hangs_beside_a_poll", "-Zunstable-options",
                                      "--junit-path", junit.string()});
  // The poll and the run have each started their sleeps.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (pid_files(scratch.root / "pids").size() < 2 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(pid_files(scratch.root / "pids").size(), 2u);
  const pid_t guardian = find_guardian(scratch.marker(), suite.pid());
  ASSERT_GT(guardian, 0) << "no guardian runs beside the suite";
  ASSERT_EQ(entries(scratch.root / "homes").size(), 1u);
  ASSERT_TRUE(has_temporary_report(scratch.root));

  ASSERT_EQ(::kill(suite.pid(), SIGKILL), 0);
  // The guardian keeps the suite's stderr until it is done.
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.signal, SIGKILL) << output.status.describe();
  ASSERT_TRUE(test_common::ends_within(guardian, 60s)) << "the guardian is still running";

  EXPECT_NE(output.stderr_bytes.find("warning: the suite ended before its run did; its guardian "
                                     "ended "),
            std::string::npos)
      << output.stderr_bytes;
  EXPECT_NE(output.stderr_bytes.find(", removed 1 home and 1 temporary report file\n"),
            std::string::npos)
      << output.stderr_bytes;
  EXPECT_TRUE(entries(scratch.root / "homes").empty());
  EXPECT_EQ(entries(scratch.root).size(), 2u) << "pids and homes; no report, no temporary file";
  const std::vector<pid_t> pids = recorded_pids(scratch.root / "pids");
  EXPECT_EQ(pids.size(), 6u);
  for (const pid_t pid : pids) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 60s)) << "pid " << pid << " is left";
  }
}

TEST(Guardian, OneThatCannotStartCostsOneLine) {
  const Scratch scratch;
  process::Child suite = start_suite(GUARDIAN_REFUSED_SUITE, scratch, {"makes_a_home"});
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 0) << output.status.describe() << output.stderr_bytes;
  EXPECT_EQ(output.stderr_bytes,
            "warning: the run's guardian could not be started (refused by the test): what the "
            "run leaves if the suite is killed stays behind\n");
  EXPECT_NE(output.stdout_bytes.find("test result: ok. 1 passed"), std::string::npos)
      << output.stdout_bytes;
  EXPECT_TRUE(entries(scratch.root / "homes").empty());
}

TEST(Guardian, ACleanEndRemovesNothingTheRunKeeps) {
  const Scratch scratch;
  process::Child suite =
      start_suite(GUARDIAN_SUITE, scratch,
                  {"fails_with_a_home", "-Zunstable-options", "--keep-homes"});
  // The guardian keeps the suite's stderr until it exits.
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 101) << output.status.describe() << output.stderr_bytes;
  EXPECT_EQ(output.stderr_bytes.find("warning"), std::string::npos) << output.stderr_bytes;
  EXPECT_EQ(find_guardian(scratch.marker(), suite.pid()), -1)
      << "the guardian outlived a clean end";
  EXPECT_EQ(entries(scratch.root / "homes").size(), 1u) << "the kept home is gone";
}

}  // namespace
