// A case's end and the run's end still end every process the case left when
// the suite has almost no descriptor to spare: a pidfd that cannot be opened
// is no sign that its process is gone.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process/child.hpp"
#include "scratch.hpp"
#include "tests/common/own_environment.hpp"
#include "linux_units.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view mark_name = "FRAME_TEST_DAEMON_MARK=";

// The running processes whose environment carries `mark` (a zombie shows an
// empty one).
std::vector<pid_t> marked_processes(const std::string& mark) {
  std::vector<pid_t> found;
  const std::string item = std::string(mark_name) + mark + '\0';
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) throw std::runtime_error("cannot read /proc");
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(environ), {}};
    if (text.find(item) != std::string::npos) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

// The test's own folder, and on the way out every process it marked, whatever
// the test found.
struct Scratch {
  test_common::Scratch dir{"descriptor-test"};
  const fs::path& root = dir.path();
  Scratch() { fs::create_directory(root / "homes"); }
  ~Scratch() {
    for (const pid_t pid : marked_processes(root.string())) ::kill(pid, SIGKILL);
  }
};

// Waits, as a guard against hangs only, until no process carries the mark.
std::vector<pid_t> still_marked(const std::string& mark) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  std::vector<pid_t> found = marked_processes(mark);
  while (!found.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(50ms);
    found = marked_processes(mark);
  }
  return found;
}

struct Ender {
  std::string label;
  /// Whether the daemons keep the case's home, which makes them the case's
  /// to end; else the run's end finds them.
  bool keep_the_home;
};

class DescriptorPressure : public testing::TestWithParam<Ender> {};

TEST_P(DescriptorPressure, SixtyDaemonsUnderThirtyTwoDescriptorsAreAllEnded) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::needs_linux_units;
  const Scratch scratch;
  const std::string mark = scratch.root.string();
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = "/bin/sh";
  request.args = {"-c", "ulimit -n 32 && exec \"$0\" \"$@\"", DAEMONS_SUITE, "--test-threads", "1"};
  request.env_set = {{"TMPDIR", (scratch.root / "homes").string()},
                     {std::string(mark_name.substr(0, mark_name.size() - 1)), mark}};
  if (!GetParam().keep_the_home) {
    request.env_set.emplace_back("FRAME_TEST_DAEMON_HOME", (scratch.root / "elsewhere").string());
  }
  request.stdin_mode = process::Stdio::null;
  process::Child suite = process::Child::spawn(request);
  const process::RunOutput output = suite.communicate({}, {.limit = 120s});

  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 0)
      << output.status.describe() << output.stdout_bytes << output.stderr_bytes;
  EXPECT_NE(output.stdout_bytes.find("test result: ok. 1 passed"), std::string::npos)
      << output.stdout_bytes;
  EXPECT_EQ(output.stderr_bytes.find("could not"), std::string::npos) << output.stderr_bytes;
  EXPECT_EQ(still_marked(mark), std::vector<pid_t>{}) << output.stderr_bytes;
  EXPECT_TRUE(fs::is_empty(scratch.root / "homes"));
}

INSTANTIATE_TEST_SUITE_P(Ends, DescriptorPressure,
                         testing::Values(Ender{"case_end", true}, Ender{"run_end", false}),
                         [](const auto& info) { return info.param.label; });

}  // namespace
