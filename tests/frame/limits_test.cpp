// A run the system refuses something, or holds stopped, ends as a run should:
// a thread that cannot start fails its case (a case's thread) or the run,
// with one error line and 101 (the run's); a real address-space limit does
// the same where it binds; a stop longer than the case limit charges no case
// for it. In every row no report file is left half made, and no process or
// home of the run is left.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process/child.hpp"
#include "pid_files.hpp"
#include "process_end.hpp"
#include "tests/common/sanitized.hpp"
#include "scratch.hpp"
#include "tests/common/own_environment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Scratch {
  test_common::Scratch dir{"limits-test"};
  const fs::path& root = dir.path();
  const fs::path pids = root / "pids";
  const fs::path homes = root / "homes";
  Scratch() {
    fs::create_directory(pids);
    fs::create_directory(homes);
  }
};

using test_common::recorded_pids;

// Starts the limits suite through `sh -c 'PREFIX exec LAUNCHER SUITE ARGS'`,
// with the scratch folders as its temporary folder and its tool's pid folder.
process::Child start_suite(const Scratch& scratch, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env = {},
                           const std::string& prefix = "", const std::string& launcher = "") {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = "/bin/sh";
  request.args = {"-c", prefix + "exec " + launcher + "\"$0\" \"$@\"", LIMITS_SUITE};
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.env_set = {{"TMPDIR", scratch.homes.string()}, {"FRAME_TEST_PID_DIR", scratch.pids}};
  request.env_set.insert(request.env_set.end(), env.begin(), env.end());
  request.env_remove = {"NATIVE_VESK_TEST_REFUSE_THREADS", "NATIVE_VESK_CASE_TIMEOUT",
                        "NATIVE_VESK_KEEP_HOMES", "NATIVE_VESK_TEST_THREADS"};
  request.stdin_mode = process::Stdio::null;
  return process::Child::spawn(request);
}

// Nothing of the run is left: no home, no temporary report file beside the
// report, no process its tool started.
void expect_nothing_left(const Scratch& scratch, const std::vector<std::string>& files) {
  EXPECT_TRUE(fs::is_empty(scratch.homes)) << "a home is left";
  std::vector<std::string> expected{"homes", "pids"};
  expected.insert(expected.end(), files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_common::entry_names(scratch.root), expected);
  for (const pid_t pid : recorded_pids(scratch.pids)) {
    EXPECT_TRUE(test_common::ends_within(pid, 30s)) << "pid " << pid << " is left";
  }
}

struct Refusal {
  const char* name;
  // The sites refused; empty: none.
  const char* sites;
  int status;
  // What stderr holds, whole, when the run itself failed; empty when the
  // run went.
  const char* error;
  // A line of the report on stdout.
  const char* report;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class ThreadRefused : public testing::TestWithParam<Refusal> {};

TEST_P(ThreadRefused, FailsWhatNeededItAndLeavesNothing) {
  const Refusal& row = GetParam();
  const Scratch scratch;
  const fs::path junit = scratch.root / "report.xml";
  std::vector<std::pair<std::string, std::string>> env;
  if (*row.sites != '\0') env.emplace_back("NATIVE_VESK_TEST_REFUSE_THREADS", row.sites);
  process::Child suite = start_suite(scratch,
                                     {"--test-threads", "2", "--skip", "waits_for_the_test",
                                      "-Zunstable-options", "--junit-path", junit.string()},
                                     env);
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, row.status) << output.status.describe() << output.stderr_bytes;
  EXPECT_EQ(output.stderr_bytes.find("terminate"), std::string::npos) << output.stderr_bytes;
  if (*row.error != '\0') {
    EXPECT_EQ(output.stderr_bytes, row.error);
  }
  EXPECT_NE(output.stdout_bytes.find(row.report), std::string::npos) << output.stdout_bytes;
  // The report file is written whole whenever the run began; a run refused
  // before it began leaves none.
  const bool began = std::string(row.sites) != "signal-watch";
  expect_nothing_left(scratch, began ? std::vector<std::string>{"report.xml"}
                                     : std::vector<std::string>{});
  if (began) {
    EXPECT_TRUE(test_common::read_file(junit).ends_with("</testsuites>\n"))
        << test_common::read_file(junit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, ThreadRefused,
    testing::Values(
        Refusal{"None", "", 0, "", "test result: ok. 2 passed; 0 failed"},
        Refusal{"CaseReader", "output-reader", 101, "",
                "cannot start a thread to read a tool's output: Resource temporarily unavailable"},
        Refusal{"RunWorker", "worker", 101,
                "error: cannot start a worker thread: Resource temporarily unavailable\n",
                "running 2 tests"},
        Refusal{"RunSignalWatch", "signal-watch", 101,
                "error: cannot start the run's signal watch thread: Resource temporarily "
                "unavailable\n",
                ""}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The case reader's row: the other case still ran and passed.
TEST(ThreadRefused, ACaseReaderFailsItsCaseAlone) {
  const Scratch scratch;
  process::Child suite =
      start_suite(scratch, {"--test-threads", "1", "--skip", "waits_for_the_test"},
                  {{"NATIVE_VESK_TEST_REFUSE_THREADS", "output-reader"}});
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 101) << output.stderr_bytes;
  EXPECT_NE(output.stdout_bytes.find("test reads_a_poll ... FAILED"), std::string::npos)
      << output.stdout_bytes;
  EXPECT_NE(output.stdout_bytes.find("test runs_the_tool ... ok"), std::string::npos)
      << output.stdout_bytes;
  EXPECT_EQ(output.stdout_bytes.find("unexpected exception"), std::string::npos)
      << output.stdout_bytes;
  expect_nothing_left(scratch, {});
}

TEST(ThreadRefused, AnUnknownSiteIsRefused) {
  const Scratch scratch;
  process::Child suite =
      start_suite(scratch, {}, {{"NATIVE_VESK_TEST_REFUSE_THREADS", "worker,nothing"}});
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});
  EXPECT_EQ(output.status.code, 101);
  EXPECT_EQ(output.stderr_bytes,
            "error: NATIVE_VESK_TEST_REFUSE_THREADS names no thread site (was worker,nothing)\n");
  expect_nothing_left(scratch, {});
}

using test_common::sanitized;

// Under a real address-space limit (`ulimit -v`), from one that lets the
// suite barely load to one that lets it run whole: each run passes, or ends
// with 101 and says why (a thread it could not start, a case that failed for
// it); none aborts, and none leaves anything behind.
TEST(AddressSpaceLimit, EndsEveryRunCleanly) {
  if (sanitized) {
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit that lets a run go";
  }
  bool refused_seen = false;
  for (int megabytes = 4; megabytes <= 64; megabytes += 4) {
    SCOPED_TRACE("ulimit -v " + std::to_string(megabytes * 1024));
    const Scratch scratch;
    const fs::path junit = scratch.root / "report.xml";
    process::Child suite = start_suite(
        scratch,
        {"--test-threads", "2", "--skip", "waits_for_the_test", "-Zunstable-options",
         "--junit-path", junit.string()},
        {}, "ulimit -v " + std::to_string(megabytes * 1024) + " || exit 99; ");
    const process::RunOutput output = suite.communicate({}, {.limit = 60s});
    ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
    const std::string& err = output.stderr_bytes;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
    if (output.status.code == 127 && err.find("error while loading shared libraries") !=
                                         std::string::npos) {
      expect_nothing_left(scratch, {});  // too small to load: the suite never ran
      continue;
    }
    ASSERT_TRUE(output.status.code == 0 || output.status.code == 101)
        << output.status.describe() << err;
    if (err.find("cannot start") != std::string::npos ||
        output.stdout_bytes.find("cannot start") != std::string::npos) {
      refused_seen = true;
    }
    if (output.status.code == 101) {
      EXPECT_TRUE(err.ends_with("Resource temporarily unavailable\n") ||
                  output.stdout_bytes.find("test result: FAILED") != std::string::npos)
          << err << output.stdout_bytes;
    }
    const bool began = fs::exists(junit);
    expect_nothing_left(scratch, began ? std::vector<std::string>{"report.xml"}
                                       : std::vector<std::string>{});
  }
  if (!refused_seen) GTEST_SKIP() << "no limit of the sweep refused this build a thread start";
}

// RLIMIT_NPROC counts every process and thread of the user: at 1 a user who
// already runs a process can start no thread, and the run says so.
TEST(ProcessCountLimit, RefusesTheRunWithOneLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "RLIMIT_NPROC never binds root, whom CI runs as";
  // dash, a common sh, has no `ulimit -u`.
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit(1) to set RLIMIT_NPROC with";
  const Scratch scratch;
  process::Child suite = start_suite(scratch, {"--skip", "waits_for_the_test"}, {},
                                     "", "/usr/bin/prlimit --nproc=1 ");
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 101) << output.status.describe();
  EXPECT_EQ(output.stderr_bytes,
            "error: cannot start the run's signal watch thread: Resource temporarily "
            "unavailable\n");
  expect_nothing_left(scratch, {});
}

// The process's state letter in /proc ('T' when stopped); none once gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  const auto end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '\0' : line[end + 2];
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The suite is held stopped for longer than its case limit and its
// --ensure-time critical time while its case's tool is running and ends;
// once continued, the case passes: the time stopped was not the case's.
TEST(HeldStopped, TheTimeStoppedIsNoCasesTime) {
  constexpr auto case_timeout = 4s;
  constexpr auto stopped_for = 7s;
  const Scratch scratch;
  process::Child suite = start_suite(
      scratch,
      {"--exact", "waits_for_the_test", "--case-timeout", std::to_string(case_timeout.count()),
       "-Zunstable-options", "--ensure-time"},
      {{"NATIVE_VESK_TEST_TIME_INTEGRATION", "4000,5000"}});
  ASSERT_TRUE(wait_for([&] { return fs::exists(scratch.pids / "waiting"); }, 60s));
  ASSERT_EQ(::kill(suite.pid(), SIGSTOP), 0);
  ASSERT_TRUE(wait_for([&] { return process_state(suite.pid()) == 'T'; }, 30s));
  // The tool ends while the suite is held.
  std::ofstream(scratch.pids / "go").put('\n');
  std::this_thread::sleep_for(stopped_for);
  ASSERT_EQ(::kill(suite.pid(), SIGCONT), 0);
  const process::RunOutput output = suite.communicate({}, {.limit = 60s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 0) << output.stdout_bytes << output.stderr_bytes;
  EXPECT_NE(output.stdout_bytes.find("test result: ok. 1 passed"), std::string::npos)
      << output.stdout_bytes;
  fs::remove(scratch.pids / "waiting");
  fs::remove(scratch.pids / "go");
  expect_nothing_left(scratch, {});
}

}  // namespace
