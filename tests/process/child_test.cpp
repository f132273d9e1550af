#include "process/child.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "fake_tools.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"
#include "process/kept_stream.hpp"
#include "process_end.hpp"
#include "tests/common/linux_units.hpp"
#include "tests/common/own_environment.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_common::fake_tool;

process::SpawnRequest request_for(std::string program, std::vector<std::string> args = {}) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = std::move(program);
  request.args = std::move(args);
  return request;
}

process::RunOutput run(const process::SpawnRequest& request, std::string_view input = {}) {
  process::Child child = process::Child::spawn(request);
  return child.communicate(input);
}

TEST(ChildSpawn, StartFailureIsTheOsErrorNotAnExit127) {
  const struct {
    std::string program;
    int errno_value;
  } rows[] = {
      {fake_tool("does_not_exist.sh"), ENOENT},
      {fake_tool("not_executable.sh"), EACCES},
  };
  for (const auto& row : rows) {
    try {
      process::Child::spawn(request_for(row.program));
      ADD_FAILURE() << row.program << " started";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), row.errno_value) << row.program;
      EXPECT_NE(std::string(error.what()).find(row.program), std::string::npos);
    }
  }
}

TEST(ChildCommunicate, DrainsBothStreamsWhileTheyFill) {
  const process::RunOutput output = run(request_for(fake_tool("both_streams_mib.sh")));
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, std::string(1 << 20, 'o'));
  EXPECT_EQ(output.stderr_bytes, std::string(1 << 20, 'e'));
  EXPECT_FALSE(output.read_error);
}

// A tool that writes four times what the suite keeps of a stream is read to
// its end (else it would block on the full pipe and never exit), and what is
// kept stops at the bound, with room reserved for no more.
TEST(ChildCommunicate, KeepsAtMostTheBoundOfEachStreamAndDrainsTheRest) {
  const struct {
    std::string stream;
    bool stdout_cut;
    bool stderr_cut;
  } rows[] = {{"stdout", true, false}, {"stderr", false, true}, {"both", true, true}};
  for (const auto& row : rows) {
    const process::RunOutput output = run(request_for(fake_tool("floods.sh"), {row.stream}));
    EXPECT_EQ(output.status.code, 0) << row.stream;
    EXPECT_EQ(output.stdout_cut, row.stdout_cut) << row.stream;
    EXPECT_EQ(output.stderr_cut, row.stderr_cut) << row.stream;
    EXPECT_EQ(output.stdout_bytes.size(), row.stdout_cut ? process::kept_stream_limit : 0U);
    EXPECT_LE(output.stdout_bytes.capacity(), process::kept_stream_limit) << row.stream;
    EXPECT_LE(output.stderr_bytes.capacity(), process::kept_stream_limit) << row.stream;
    // What follows the flood on stderr is dropped with it; alone, it is kept.
    const std::string_view err = output.stderr_bytes;
    if (row.stderr_cut) {
      EXPECT_EQ(err.size(), process::kept_stream_limit) << row.stream;
      EXPECT_EQ(err.find_first_not_of('f'), std::string_view::npos) << row.stream;
    } else {
      EXPECT_EQ(err, "READY:flood\n") << row.stream;
    }
  }
}

TEST(ChildCommunicate, PassesInputThrough) {
  const std::string input(3 << 20, 'i');
  const process::RunOutput output = run(request_for(fake_tool("echo_input.sh")), input);
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, input);
  EXPECT_EQ(output.stderr_bytes, "echo_input\n");
}

// The input's reader goes away with 1 MiB unwritten, so a write fails with
// EPIPE. With SIGPIPE at its default, the signal that write raises would end
// this test process; the parent's disposition must be left as it was.
TEST(ChildCommunicate, ChildThatNeverReadsItsInputStillEnds) {
  struct sigaction previous {};
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &defaults, &previous), 0);
  const process::RunOutput output =
      run(request_for(fake_tool("never_reads.sh")), std::string(1 << 20, 'x'));
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  sigset_t pending;
  sigpending(&pending);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, "done\n");
  EXPECT_EQ(after.sa_handler, SIG_DFL)
      << "a library call changed the process's SIGPIPE disposition";
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
}

TEST(ChildCommunicate, LimitKillsARunningChild) {
  const process::SpawnRequest rows[] = {
      request_for("/bin/sleep", {"1000"}),
      request_for(fake_tool("closes_output_then_sleeps.sh")),
  };
  for (const process::SpawnRequest& request : rows) {
    process::Child child = process::Child::spawn(request);
    const process::RunOutput output = child.communicate({}, {.limit = 200ms});
    EXPECT_TRUE(output.timed_out) << request.program;
    EXPECT_EQ(output.status.signal, SIGKILL);
    EXPECT_TRUE(output.status.killed);
    EXPECT_FALSE(process::group_exists(child.pid()));
  }
}

TEST(ChildWait, StatusIsKeptAfterReaping) {
  process::Child child = process::Child::spawn(request_for("/bin/sleep", {"10"}));
  child.kill();
  const process::ExitStatus status = child.wait();
  EXPECT_FALSE(status.code.has_value());
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_TRUE(status.killed);
  EXPECT_EQ(status.code_or_minus_one(), -1);
  EXPECT_NO_THROW(child.kill());
  EXPECT_EQ(child.try_wait()->signal, SIGKILL);
  EXPECT_EQ(child.wait().signal, SIGKILL);
}

TEST(ExitStatus, Describes) {
  EXPECT_EQ((process::ExitStatus{3, std::nullopt}).describe(), "exit status: 3");
  EXPECT_EQ((process::ExitStatus{std::nullopt, 9}).describe(), "signal: 9 (SIGKILL)");
  EXPECT_EQ((process::ExitStatus{std::nullopt, 15}).describe(), "signal: 15 (SIGTERM)");
}

TEST(ChildSpawn, EnvironmentChangesReachTheChildOnly) {
  const char* own_path = std::getenv("PATH");
  ASSERT_NE(own_path, nullptr);
  const std::string path_before = own_path;

  process::SpawnRequest request = request_for(fake_tool("env_probe.sh"));
  request.env_set = {{"FRAME_TEST_ADDED", "a=1"},
                     {"HOME", "/first"},
                     {"FRAME_TEST_REPLACED", "old"},
                     {"HOME", "/second"},
                     {"FRAME_TEST_REPLACED", "new"}};
  request.env_remove = {"PATH"};
  const std::string env = "\n" + run(request).stdout_bytes;

  EXPECT_NE(env.find("\nFRAME_TEST_ADDED=a=1\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nFRAME_TEST_REPLACED=new\n"), std::string::npos);
  EXPECT_NE(env.find("\nHOME=/second\n"), std::string::npos);
  EXPECT_EQ(env.find("FRAME_TEST_REPLACED=old"), std::string::npos);
  EXPECT_EQ(env.find("HOME=/first"), std::string::npos);
  EXPECT_EQ(env.find("\nPATH="), std::string::npos);
  EXPECT_EQ(std::getenv("FRAME_TEST_ADDED"), nullptr);
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(std::getenv("PATH"), path_before);
}

TEST(ChildSpawn, ChildStartsWithNoBlockedOrIgnoredSignals) {
  // Block a signal on this thread and ignore SIGPIPE, as a caller may:
  // neither may reach the child.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction pipe_before {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipe_before), 0);
  process::RunOutput output = run(request_for(fake_tool("signal_state.sh")));
  sigaction(SIGPIPE, &pipe_before, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  EXPECT_EQ(output.stdout_bytes, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(ChildSpawn, Stdio) {
  process::SpawnRequest request = request_for(fake_tool("echo_input.sh"));
  request.stdin_mode = process::Stdio::null;
  request.stderr_mode = process::Stdio::null;
  process::Child child = process::Child::spawn(request);
  EXPECT_FALSE(child.take_stdin());
  EXPECT_FALSE(child.take_stderr());
  process::UniqueFd out = child.take_stdout();
  EXPECT_TRUE(out);
  const process::RunOutput output = child.communicate();
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, "");
}

// A long-lived child started on one thread must not inherit the pipes of a
// short run on another: if it did, the short run's output would stay open
// after the short run exited, until the grace time gave up on it. The leak
// shows as a stream left open, whatever the timing.
TEST(ChildSpawn, LongLivedChildDoesNotHoldOtherRunsPipes) {
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> done = false;
    std::vector<process::Child> sleepers;
    std::thread spawner([&] {
      // Back to back, so that the short runs' spawns keep meeting one of these.
      while (!done && sleepers.size() < 300) {
        sleepers.push_back(process::Child::spawn(request_for("/bin/sleep", {"5"})));
      }
    });
    int left_open = 0;
    for (int run_index = 0; run_index < 30; ++run_index) {
      const process::RunOutput output = run(request_for("/bin/echo", {"short"}), "in");
      EXPECT_EQ(output.stdout_bytes, "short\n");
      if (output.stdout_left_open || output.stderr_left_open) ++left_open;
    }
    done = true;
    spawner.join();
    EXPECT_EQ(left_open, 0) << "round " << round << " with " << sleepers.size() << " sleepers";
    sleepers.clear();
  }
}

}  // namespace

namespace {

TEST(ChildOwnership, DroppedWhileRunningLeavesNoProcessOfItsGroup) {
  pid_t leader = -1;
  pid_t sleeper = -1;
  {
    process::Child child =
        process::Child::spawn(request_for("/bin/sh", {"-c", "sleep 1000 & echo $!; wait"}));
    leader = child.pid();
    process::RunOutput seen;
    // The shell prints the pid of its sleep, which is in its group, and waits.
    ASSERT_TRUE(child.read_until(seen, 30s, [](const process::RunOutput& output) {
      return output.stdout_bytes.find('\n') != std::string::npos;
    }));
    sleeper = std::stoi(seen.stdout_bytes);
    ASSERT_EQ(::getpgid(sleeper), leader);
  }
  EXPECT_TRUE(test_common::ends_within(sleeper, 30s));
  EXPECT_TRUE(test_common::ends_within(leader, 30s));
}

TEST(ChildOwnership, DroppedRunningChildIsKilledAndReaped) {
  pid_t pid = -1;
  {
    process::Child child = process::Child::spawn(request_for("/bin/sleep", {"1000"}));
    pid = child.pid();
  }
  // Reaped by the drop: the id is no longer this process's child.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_FALSE(process::group_exists(pid));
}

// Regression test for killing a reused id: a group's id stays its own only
// while its leader is unreaped, so a handed-over leader waits for the group's
// owner, however its handle ended.
TEST(ChildOwnership, HandedOverLeaderStaysUnreapedUntilItsOwnerReapsIt) {
  const process::SpawnRequest rows[] = {request_for("/bin/true"),
                                        request_for("/bin/sleep", {"1000"})};
  for (const process::SpawnRequest& request : rows) {
    pid_t pid = -1;
    process::ProcessGroup group;
    {
      process::Child child = process::Child::spawn(request);
      group = child.take_group();
      pid = child.pid();
      EXPECT_EQ(group.id(), pid);
      EXPECT_FALSE(child.take_group()) << "a group is taken once";
      if (request.args.empty()) {
        EXPECT_EQ(child.communicate().status.code, 0);
      }
    }
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, pid) << request.program << " ended, still this process's to reap";
    EXPECT_TRUE(process::group_exists(pid));
    EXPECT_TRUE(group.reap_leader(30s));
    EXPECT_FALSE(group) << "a reaped group is given up";
    EXPECT_FALSE(process::group_exists(pid));
  }
}

// The group's owner answers for what the leader left in it: dropping the
// owner kills the rest of the group and reaps the leader.
TEST(ChildOwnership, DroppedGroupOwnerEndsItsGroupAndReapsItsLeader) {
  pid_t leader = -1;
  pid_t sleeper = -1;
  {
    process::ProcessGroup group;
    {
      process::Child child = process::Child::spawn(
          request_for("/bin/sh", {"-c", "sleep 1000 >/dev/null 2>&1 & echo $!"}));
      group = child.take_group();
      leader = child.pid();
      const process::RunOutput output = child.communicate();
      ASSERT_EQ(output.status.code, 0);
      sleeper = std::stoi(output.stdout_bytes);
    }
    ASSERT_EQ(::getpgid(sleeper), leader) << "the sleep outlives its shell's handle";
    process::ProcessGroup moved(std::move(group));
    EXPECT_FALSE(group);
    EXPECT_TRUE(moved);
  }
  EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1) << "the leader was reaped";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(test_common::ends_within(sleeper, 30s));
}

// Regression test for a kill that could reach a reused group id: once the
// group is taken, the owner may reap the leader at any time, so the handle's
// kill ends the leader alone and leaves the rest of the group, still
// writing here, to the owner.
TEST(ChildOwnership, KillAfterTheGroupIsTakenEndsOnlyTheLeader) {
  process::Child child = process::Child::spawn(request_for(
      "/bin/sh", {"-c", "(while :; do echo alive; sleep 0.05; done) & exec sleep 1000"}));
  process::ProcessGroup group = child.take_group();
  process::RunOutput sink;
  const auto lines = [](const process::RunOutput& output) {
    return std::count(output.stdout_bytes.begin(), output.stdout_bytes.end(), '\n');
  };
  ASSERT_TRUE(child.read_until(sink, 30s, [&](const auto& output) { return lines(output) > 0; }));
  child.kill();
  EXPECT_TRUE(child.wait().killed);
  const auto before = lines(sink);
  EXPECT_TRUE(child.read_until(sink, 30s, [&](const auto& output) {
    return lines(output) > before;
  })) << "the group's other member was killed with the leader";
  group = {};
  const process::RunOutput rest = child.communicate();
  EXPECT_FALSE(rest.stdout_left_open) << "the group's owner ended the rest of the group";
}

TEST(ChildCommunicate, ToolLeavingItsStdoutHeldEndsAfterTheGraceTime) {
  process::Child child =
      process::Child::spawn(request_for(fake_tool("leaves_sleep_holding_stdout.sh")));
  const process::RunOutput output = child.communicate();
  EXPECT_EQ(output.status.code, 0);
  EXPECT_FALSE(output.status.killed) << "the tool itself ended by itself";
  EXPECT_EQ(output.stdout_bytes, "before\n");
  EXPECT_TRUE(output.stdout_left_open);
  EXPECT_TRUE(output.stderr_left_open);
  EXPECT_FALSE(output.timed_out);
  process::become_subreaper();
  EXPECT_TRUE(test_common::ends_within(child.pid(), 30s));
}

TEST(ChildReadUntil, StopsAtWhatItWaitsFor) {
  process::Child child = process::Child::spawn(request_for(fake_tool("echo_input.sh")));
  process::UniqueFd input = child.take_stdin();
  ASSERT_EQ(::write(input.get(), "ping\n", 5), 5);
  process::RunOutput seen;
  EXPECT_TRUE(child.read_until(
      seen, 30s, [](const process::RunOutput& output) { return output.stdout_bytes == "ping\n"; }));
  EXPECT_FALSE(child.try_wait().has_value()) << "cat still waits for more input";
  input.reset();
  EXPECT_TRUE(child.read_until(
      seen, 30s, [](const process::RunOutput& output) { return output.status.code.has_value(); }));
  EXPECT_EQ(seen.stderr_bytes, "echo_input\n");
}

// A pseudo-terminal whose other side has closed gives its last bytes, then
// EIO: a stream that fails after some output.
TEST(ChildCommunicate, ReadErrorKeepsWhatWasReadBeforeIt) {
  process::SpawnRequest request = request_for("/bin/sh", {"-c", "exit 0"});
  request.stdout_mode = process::Stdio::null;
  process::Child child = process::Child::spawn(request);
  process::UniqueFd terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(terminal) << std::strerror(errno);
  ASSERT_EQ(::grantpt(terminal.get()), 0);
  ASSERT_EQ(::unlockpt(terminal.get()), 0);
  process::UniqueFd other_side(::open(::ptsname(terminal.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(other_side) << std::strerror(errno);
  const std::string written = "written before the error";
  ASSERT_EQ(::write(other_side.get(), written.data(), written.size()),
            static_cast<ssize_t>(written.size()));
  other_side.reset();
  child.take_stderr();
  child.restore_stderr(std::move(terminal));

  const process::RunOutput output = child.communicate();
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.read_error, std::error_code(EIO, std::system_category()));
  EXPECT_EQ(output.stderr_bytes, written);
}

}  // namespace
