// A run interrupted by SIGINT or SIGTERM ends by that signal and leaves
// nothing behind: no process of its cases, no home; the report files it was
// asked for are written whole.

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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The pid files the fake tool has finished writing (those without ".tmp").
std::vector<fs::path> pid_files(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const fs::path& path : entries(dir)) {
    if (path.extension() != ".tmp") found.push_back(path);
  }
  return found;
}

std::vector<pid_t> recorded_pids(const fs::path& dir) {
  std::vector<pid_t> pids;
  for (const fs::path& path : pid_files(dir)) {
    std::ifstream file(path);
    for (pid_t pid; file >> pid;) pids.push_back(pid);
  }
  return pids;
}

struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "interrupt-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    fs::create_directory(root / "pids");
    fs::create_directory(root / "homes");
  }
  ~Scratch() { fs::remove_all(root); }
};

class Interrupt : public testing::TestWithParam<int> {};

TEST_P(Interrupt, EndsBySignalAndLeavesNothingBehind) {
  const int signal = GetParam();
  const Scratch scratch;
  process::SpawnRequest request;
  request.program = INTERRUPT_SUITE;
  const fs::path junit = scratch.root / "report.xml";
  const fs::path events = scratch.root / "events.json";
  request.args = {"--test-threads", "2", "-Zunstable-options", "--junit-path", junit.string(),
                  "--json-path", events.string()};
  request.env_set = {{"TMPDIR", (scratch.root / "homes").string()},
                     {"FRAME_TEST_PID_DIR", (scratch.root / "pids").string()}};
  request.stdin_mode = process::Stdio::null;
  process::Child suite = process::Child::spawn(request);

  // Three tool processes record themselves: two runs and one poll.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (pid_files(scratch.root / "pids").size() < 3 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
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
  // cases as errors, the one that never started nowhere.
  const std::string cause = std::string("interrupted by SIG") + ::sigabbrev_np(signal);
  const std::string document = read_file(junit);
  const auto check = junit_schema::validate(document);
  EXPECT_TRUE(check.valid) << check.messages << document;
  EXPECT_NE(document.find(" tests=\"2\" failures=\"0\" errors=\"2\" "), std::string::npos)
      << document;
  for (const std::string name : {"hangs_beside_a_poll", "hangs_in_a_run"}) {
    EXPECT_NE(document.find("name=\"" + name + "\" time=\"0.000\"><error message=\"" + cause +
                            "\" type=\"unfinished\"/>"),
              std::string::npos)
        << document;
  }
  EXPECT_EQ(document.find("waits_its_turn"), std::string::npos) << document;
  const std::string json = read_file(events);
  EXPECT_NE(json.find(R"("name": "hangs_in_a_run", "event": "failed", "reason": ")" + cause),
            std::string::npos)
      << json;
  EXPECT_TRUE(json.ends_with(R"(, "reason": ")" + cause + "\" }\n")) << json;
  EXPECT_EQ(entries(scratch.root).size(), 4u) << "pids, homes and the two reports; nothing else";

  EXPECT_TRUE(entries(scratch.root / "homes").empty());
  const std::vector<pid_t> pids = recorded_pids(scratch.root / "pids");
  EXPECT_EQ(pids.size(), 6u);
  for (const pid_t pid : pids) {
    EXPECT_NE(::kill(pid, 0), 0) << "pid " << pid << " is left";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + ::sigabbrev_np(info.param);
                         });

}  // namespace
