// Destinations and limits that fight the run: a reader that stops reading
// stdout or a FIFO report, a stdout a parent left in non-blocking mode, a
// file size limit. Whatever they do, the run ends with its own status, says
// on stderr what it could not write (when stderr takes it), writes every
// other report whole and leaves no file, process or home behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "junit_schema.hpp"
#include "pid_files.hpp"
#include "process_end.hpp"
#include "read_to_end.hpp"
#include "scratch.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A guard against a hung run only; no outcome rests on it.
constexpr auto give_up_after = 120s;

struct Scratch {
  test_common::Scratch dir{"hostile-destination"};
  const fs::path& root = dir.path();
  Scratch() {
    fs::create_directory(root / "pids");
    fs::create_directory(root / "homes");
  }
};

using test_common::entries;
using test_common::recorded_pids;

// How many pid files the fake tool has finished writing.
std::size_t pid_file_count(const fs::path& dir) { return test_common::pid_files(dir).size(); }

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

void set_non_blocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills what `fd` takes, as a reader that stopped would leave it; `fd` is
// left in non-blocking mode only when `non_blocking`.
void fill(int fd, bool non_blocking = false) {
  set_non_blocking(fd, true);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  set_non_blocking(fd, non_blocking);
}

// The interrupt suite (two cases hang in their tool, the third passes) under
// `sh -c`, after the shell line `prefix` (a limit), with `out` and `err` as
// its stdout and stderr.
pid_t start_suite(const Scratch& scratch, const std::string& prefix,
                  const std::vector<std::string>& options, int out, int err) {
  std::vector<std::string> args = {"/bin/sh", "-c", prefix + "exec \"$0\" \"$@\"",
                                   INTERRUPT_SUITE, "--test-threads", "2"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<std::string> environment = {"TMPDIR=" + (scratch.root / "homes").string(),
                                          "FRAME_TEST_PID_DIR=" + (scratch.root / "pids").string()};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("TMPDIR=") && !text.starts_with("FRAME_TEST_PID_DIR=")) {
      environment.emplace_back(text);
    }
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start the suite");
  return pid;
}

// The suite as the test started it, killed and reaped if the test stops
// before it waited for it.
struct Suite {
  pid_t pid;
  bool reaped = false;
  ~Suite() {
    if (reaped) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The suite's wait status; -1 when it never ended (it is then killed).
int wait_for(Suite& suite) {
  suite.reaped = true;
  const pid_t pid = suite.pid;
  const auto give_up = std::chrono::steady_clock::now() + give_up_after;
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

bool wait_until(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + give_up_after;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What a row's run came to.
struct Ending {
  int status = -1;
  std::string out;
  std::string err;
};

void expect_nothing_left(const Scratch& scratch) {
  EXPECT_TRUE(entries(scratch.root / "homes").empty());
  for (const pid_t pid : recorded_pids(scratch.root / "pids")) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 30s)) << "pid " << pid << " is left";
  }
  for (const fs::path& path : entries(scratch.root)) {
    const std::string name = path.filename().string();
    EXPECT_TRUE(name == "pids" || name == "homes" || name == "report.xml" || name == "events")
        << name << " is left";
  }
}

const std::string stopped = "the run was stopped while it took nothing more";

// Stdout's reader stops; a SIGTERM once the tools run ends the run by
// SIGTERM, and the report on stdout is named as incomplete on stderr. When
// stderr is the same stalled pipe (`2>&1`), the lines the run would add
// there are dropped rather than hold it.
class StalledStdout : public testing::TestWithParam<bool> {};

TEST_P(StalledStdout, SigtermEndsTheRun) {
  const bool stderr_joined = GetParam();
  const Scratch scratch;
  Pipe out;
  Pipe err;
  fill(out.write);
  Suite suite{start_suite(scratch, "", {}, out.write, stderr_joined ? out.write : err.write)};
  ::close(err.write);
  err.write = -1;
  ASSERT_TRUE(wait_until([&] { return pid_file_count(scratch.root / "pids") >= 3; }))
      << "the tools never started: the run is held by its stdout";
  ASSERT_EQ(::kill(suite.pid, SIGTERM), 0);
  const int status = wait_for(suite);
  const std::string errors = test_common::read_to_end(err.read);
  ASSERT_NE(status, -1) << "the run never ended\n" << errors;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << '\n' << errors;
  if (!stderr_joined) {
    EXPECT_NE(errors.find("error: cannot write the report to stdout: " + stopped + '\n'),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("error: test run interrupted by SIGTERM; cases that did not finish: "),
              std::string::npos)
        << errors;
  }
  expect_nothing_left(scratch);
}

INSTANTIATE_TEST_SUITE_P(HostileDestination, StalledStdout, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("stderr_joined")
                                             : std::string("stderr_apart");
                         });

// With stdout and a FIFO report stalled, the case limit still ends the hung
// tools; a SIGTERM then ends the run, the JUnit file is written whole, and
// both stalled reports are named.
TEST(HostileDestination, CaseLimitActsWhileStdoutAndAFifoStall) {
  const Scratch scratch;
  const fs::path fifo = scratch.root / "events";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  fill(filler);
  ::close(filler);
  Pipe out;
  Pipe err;
  fill(out.write);
  const fs::path junit = scratch.root / "report.xml";
  Suite suite{
      start_suite(scratch, "",
                  {"-Zunstable-options", "--case-timeout", "1", "--json-path", fifo.string(),
                   "--junit-path", junit.string()},
                  out.write, err.write)};
  ::close(err.write);
  err.write = -1;
  ASSERT_TRUE(wait_until([&] { return pid_file_count(scratch.root / "pids") >= 3; }));
  for (const pid_t pid : recorded_pids(scratch.root / "pids")) {
    EXPECT_TRUE(test_common::ends_within_reach(pid, 60s))
        << "the case limit never ended pid " << pid;
  }
  ASSERT_EQ(::kill(suite.pid, SIGTERM), 0);
  const int status = wait_for(suite);
  const std::string errors = test_common::read_to_end(err.read);
  ::close(reader);
  ASSERT_NE(status, -1) << "the run never ended\n" << errors;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << '\n' << errors;
  EXPECT_NE(errors.find("error: cannot write the report to stdout: " + stopped + '\n'),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("error: cannot write the report file `" + fifo.string() + "`: " + stopped +
                        '\n'),
            std::string::npos)
      << errors;
  const std::string document = test_common::read_file(junit);
  const auto check = test_common::validate_junit(document);
  EXPECT_TRUE(check.valid) << check.messages << document;
  EXPECT_NE(document.find(" tests=\"3\" "), std::string::npos) << document;
  expect_nothing_left(scratch);
}

// A parent left stdout non-blocking and reads slowly: the run waits for it
// and passes, its report whole.
TEST(HostileDestination, NonBlockingSlowStdout) {
  const Scratch scratch;
  Pipe out;
  Pipe err;
  fill(out.write, /*non_blocking=*/true);
  Suite suite{start_suite(
      scratch, "", {"-Zunstable-options", "--repeat", "2000", "waits_its_turn", "--exact"},
      out.write, err.write)};
  ::close(out.write);
  out.write = -1;
  ::close(err.write);
  err.write = -1;
  // A slow reader: a little at a time, with a pause between reads.
  std::string report;
  char buffer[1024];
  for (ssize_t got; (got = ::read(out.read, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    ASSERT_GT(got, 0);
    report.append(buffer, static_cast<std::size_t>(got));
    std::this_thread::sleep_for(1ms);
  }
  const int status = wait_for(suite);
  const std::string errors = test_common::read_to_end(err.read);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << '\n' << errors;
  EXPECT_EQ(errors, "");
  EXPECT_NE(report.find("\ntest result: ok. 2000 passed; 0 failed;"), std::string::npos)
      << report.substr(report.size() > 2000 ? report.size() - 2000 : 0);
  expect_nothing_left(scratch);
}

// Past the file size limit a report file is a failed write, as on a full
// disk: 101 with its error line, and no file, temporary or not, is left.
TEST(HostileDestination, FileSizeLimit) {
  const Scratch scratch;
  Pipe out;
  Pipe err;
  const fs::path events = scratch.root / "events";
  Suite suite{start_suite(scratch, "ulimit -f 1 && ",
                                  {"-Zunstable-options", "--repeat", "50", "waits_its_turn",
                                   "--exact", "--json-path", events.string()},
                                  out.write, err.write)};
  ::close(out.write);
  out.write = -1;
  ::close(err.write);
  err.write = -1;
  const std::string report = test_common::read_to_end(out.read);
  const int status = wait_for(suite);
  const std::string errors = test_common::read_to_end(err.read);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << status << '\n' << errors;
  EXPECT_NE(errors.find("error: cannot write the report file `" + events.string() +
                        "`: File too large\n"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(fs::exists(events));
  expect_nothing_left(scratch);
}

}  // namespace
