// What the harness ends when a case ends: the processes its tools left, in
// their groups or outside them, and its home, and a case that overruns its
// time limit.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "case_table.hpp"
#include "fake_cmd.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case_context.hpp"
#include "harness/run/entry.hpp"
#include "junit_schema.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"
#include "scratch.hpp"
#include "linux_units.hpp"

namespace {

using test_common::named_case;

namespace fs = std::filesystem;
using test_common::fake_cmd;
using test_common::fake_tool;

struct Record {
  int status = -1;
  /// Standard output and standard error, in this order.
  std::string out;
  /// Standard error alone.
  std::string err;
};

Record run_cases(std::span<const harness::CaseDesc> table, std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  const int status = harness::run_harness(args, table, io);
  return {status, out.str() + err.str(), err.str()};
}

std::mutex seen_lock;
fs::path seen_home;
pid_t seen_sleeper = -1;

void leaves_a_process(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  const auto output = frame::run_tool(fake_cmd(home, "leaves_sleep_running.sh").arg("setup"));
  std::lock_guard guard(seen_lock);
  seen_home = home.path();
  seen_sleeper = std::stoi(output.stdout_bytes);
}

void never_ends(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  {
    std::lock_guard guard(seen_lock);
    seen_home = home.path();
  }
  frame::run_tool(fake_cmd(home, "never_ends.sh"));
}

void passes(const harness::CaseContext&) {}

bool helper_case_fails = false;

// The tool runs on a thread the case starts, given a copy of its context: its
// run belongs to the case as much as one made on the case's own thread.
void leaves_a_process_from_a_thread(const harness::CaseContext& context) {
  std::exception_ptr failure;
  std::thread helper([context, &failure] {
    try {
      const auto home = frame::make_home(context);
      const auto output = frame::run_tool(fake_cmd(home, "leaves_sleep_running.sh").arg("setup"));
      std::lock_guard guard(seen_lock);
      seen_home = home.path();
      seen_sleeper = std::stoi(output.stdout_bytes);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  helper.join();
  if (failure) std::rethrow_exception(failure);
  if (helper_case_fails) harness::fail("failed after the helper's run");
}

std::string daemon_shape;
fs::path daemon_pid_file;

void starts_a_daemon(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  std::string shape;
  std::string pid_file;
  {
    std::lock_guard guard(seen_lock);
    seen_home = home.path();
    shape = daemon_shape;
    pid_file = daemon_pid_file.string();
  }
  frame::run_tool(fake_cmd(home, "starts_daemon.sh").arg(shape).arg(pid_file));
}

struct DaemonShape {
  std::string_view shape;
  bool keeps_pipes;
};

class CaseEndDaemon : public testing::TestWithParam<DaemonShape> {};

bool running(pid_t pid) { return ::kill(pid, 0) == 0; }

// The note a case's output gets for the sleeper leaves_sleep_running.sh left.
void expect_sleeper_note(const Record& run) {
  EXPECT_NE(run.out.find("note: `leaves_sleep_running.sh setup` (process group "),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find(") left a process running after it ended; it was killed when the case ended"),
      std::string::npos)
      << run.out;
}

TEST(CaseEnd, KillsWhatItsToolsLeftBeforeRemovingTheHomeAndSaysSo) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::needs_linux_units;
  process::become_subreaper();
  const harness::CaseDesc table[] = {named_case("leaves_a_process", leaves_a_process)};
  const Record run = run_cases(table, {"--show-output"});
  EXPECT_EQ(run.status, 0) << run.out;
  expect_sleeper_note(run);
  std::lock_guard guard(seen_lock);
  ASSERT_GT(seen_sleeper, 0);
  EXPECT_FALSE(running(seen_sleeper)) << "reaped before the run returned";
  EXPECT_FALSE(fs::exists(fs::symlink_status(seen_home))) << seen_home;
}

// A passing case's captured output is shown only on request; what its end
// had to kill is said on stderr all the same, once, and the report on
// stdout stays as it is.
TEST(CaseEnd, PassingCaseThatLeftAProcessWarnsOnStderr) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::needs_linux_units;
  process::become_subreaper();
  const harness::CaseDesc table[] = {named_case("leaves_a_process", leaves_a_process)};
  const Record run = run_cases(table, {});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string warning =
      "warning: leaves_a_process passed, but `leaves_sleep_running.sh setup` (process group ";
  EXPECT_EQ(run.err.find(warning), 0u) << run.err;
  EXPECT_EQ(run.err.find(warning, 1), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with(
      ") left a process running after it ended; it was killed when the case ended\n"))
      << run.err;
  EXPECT_EQ(run.out.find("warning"), run.out.find(warning)) << run.out;
}

void refuses_removal(const fs::path& path) {
  throw std::system_error(EBUSY, std::system_category(), "failed to remove " + path.string());
}

// A directory that is never made: only its removal is asked for, and refused.
const fs::path unremovable = fs::temp_directory_path() / "case-end-test-never-made";

void leaves_an_unremovable_directory(const harness::CaseContext& context) {
  context.resources()->add_directory(unremovable, refuses_removal);
}

// A home left in the temporary folder is named on stderr with the reason,
// whatever the outcome; the case's outcome stays what its checks gave.
TEST(CaseEnd, DirectoryThatCannotBeRemovedIsNamedOnStderr) {
  const harness::CaseDesc table[] = {
      named_case("leaves_an_unremovable_directory", leaves_an_unremovable_directory)};
  const Record run = run_cases(table, {});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "warning: leaves_an_unremovable_directory: " + unremovable.string() +
                         " could not be removed: failed to remove " + unremovable.string() + ": " +
                         std::strerror(EBUSY) + "\n");
}

class CaseEndHelperThread : public testing::TestWithParam<bool> {};

// Regression test for runs made on a thread of the case escaping it: such a
// run's process group was recorded with no case, so what it left running
// outlived the case, and the run was missing from the failed case's
// transcript.
TEST_P(CaseEndHelperThread, KeepsTheThreadsRunWithTheCase) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::needs_linux_units;
  process::become_subreaper();
  const bool fails = GetParam();
  {
    std::lock_guard guard(seen_lock);
    helper_case_fails = fails;
    seen_sleeper = -1;
    seen_home.clear();
  }
  const harness::CaseDesc table[] = {named_case("helper_thread", leaves_a_process_from_a_thread)};
  const Record run = run_cases(table, {"--show-output"});
  EXPECT_EQ(run.status, fails ? 101 : 0) << run.out;
  expect_sleeper_note(run);
  const auto heading = run.out.find("# the case's tool runs");
  if (fails) {
    ASSERT_NE(heading, std::string::npos) << run.out;
    const auto replay = run.out.find(fake_tool("leaves_sleep_running.sh") + " setup", heading);
    EXPECT_NE(replay, std::string::npos) << run.out;
    EXPECT_LT(replay, run.out.find("thread 'helper_thread' failed at ")) << run.out;
  } else {
    EXPECT_EQ(heading, std::string::npos) << run.out;
  }
  std::lock_guard guard(seen_lock);
  ASSERT_GT(seen_sleeper, 0) << run.out;
  EXPECT_FALSE(running(seen_sleeper)) << "reaped before the run returned";
  EXPECT_FALSE(fs::exists(fs::symlink_status(seen_home))) << seen_home;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CaseEndHelperThread, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "failing" : "passing");
                         });

TEST(CaseEnd, CaseOverItsTimeLimitFailsAndTheRunGoesOn) {
  process::become_subreaper();
  const harness::CaseDesc table[] = {named_case("a_passes", passes),
                                     named_case("b_never_ends", never_ends),
                                     named_case("c_passes", passes)};
  const fs::path junit =
      fs::temp_directory_path() / ("case-end-" + std::to_string(::getpid()) + ".xml");
  const Record run = run_cases(table, {"-Z", "unstable-options", "--case-timeout", "1",
                                       "--test-threads", "2", "--junit-path", junit.string()});
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.out.find("test a_passes ... ok\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("test c_passes ... ok\n"), std::string::npos) << run.out;
  // Reported as a time limit, as --ensure-time reports its own.
  EXPECT_NE(run.out.find("test b_never_ends ... FAILED (time limit exceeded)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("case exceeded the time limit of 1 s"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 passed; 1 failed"), std::string::npos) << run.out;
  // The JUnit file is written whole, the case that hit its limit with why.
  std::ifstream file(junit);
  const std::string document{std::istreambuf_iterator<char>(file), {}};
  fs::remove(junit);
  const auto check = test_common::validate_junit(document);
  EXPECT_TRUE(check.valid) << check.messages << document;
  EXPECT_NE(document.find(" tests=\"3\" failures=\"1\" "), std::string::npos) << document;
  EXPECT_NE(document.find(": case exceeded the time limit of 1 s\" type=\"assert\"/>"),
            std::string::npos)
      << document;
  std::lock_guard guard(seen_lock);
  EXPECT_FALSE(fs::exists(fs::symlink_status(seen_home))) << seen_home;
}

// Regression test for daemons outliving the suite: a tool's process that
// moved to a session of its own was out of reach of its group's kill, and
// lived on, reparented to init, in a removed home.
TEST_P(CaseEndDaemon, NoProcessOfTheDaemonOutlivesItsCase) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::needs_linux_units;
  process::become_subreaper();
  const test_common::Scratch scratch("case-end-test");
  {
    std::lock_guard guard(seen_lock);
    daemon_shape = GetParam().shape;
    daemon_pid_file = scratch.path() / "daemon.pid";
  }
  const harness::CaseDesc table[] = {named_case("starts_a_daemon", starts_a_daemon)};
  const Record run = run_cases(table, {"--show-output"});

  pid_t daemon = -1;
  std::ifstream(scratch.path() / "daemon.pid") >> daemon;
  ASSERT_GT(daemon, 0) << run.out;
  EXPECT_EQ(run.status, GetParam().keeps_pipes ? 101 : 0) << run.out;
  if (GetParam().keeps_pipes) {
    EXPECT_NE(run.out.find("starts_daemon.sh keeps_pipes " + daemon_pid_file.string() +
                           " exited but left a process holding its standard output and "
                           "standard error open"),
              std::string::npos)
        << run.out;
  }
  EXPECT_NE(run.out.find("note: process " + std::to_string(daemon) +
                         " (`sleep`), started by the case's tool runs, had left their process "
                         "groups; it was killed when the case ended\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(running(daemon)) << "killed and reaped before the run returned";
  std::lock_guard guard(seen_lock);
  EXPECT_FALSE(fs::exists(fs::symlink_status(seen_home))) << seen_home;
}

INSTANTIATE_TEST_SUITE_P(Shapes, CaseEndDaemon,
                         testing::Values(DaemonShape{"session", false},
                                         DaemonShape{"double_fork", false},
                                         DaemonShape{"keeps_pipes", true}),
                         [](const testing::TestParamInfo<DaemonShape>& info) {
                           return std::string(info.param.shape);
                         });

}  // namespace
