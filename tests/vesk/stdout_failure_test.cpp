// Output that cannot be written is a failure: every command that writes to
// standard output exits 1 and says so when the device is full or the
// descriptor is closed, and a poll keeps its message for the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "vesk_runner.hpp"

extern char** environ;

namespace vesk_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Stdout { full_device, closed };

struct Ended {
  bool ended = false;
  int code = -1;
  std::string err;
};

// The runner connects stdout to a pipe; these runs need it on /dev/full or
// closed, so they start the tool themselves. Stderr goes to a file beside
// the tool home and stdin is /dev/null; the tool is killed and reaped if it
// outlives the bound.
Ended run_with_stdout(const TempHome& home, const std::vector<std::string>& args, Stdout kind) {
  std::vector<std::string> argv_text{vesk_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "HOME" && name != "ZEM_HOME" && name != "VESK_SESSION_ID") env_text.push_back(entry);
  }
  env_text.push_back("HOME=" + home.path().string());
  env_text.push_back("ZEM_HOME=" + home.zem().string());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path err_file = home.path() / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (kind == Stdout::full_device) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Ended result;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(5ms);
  }
  result.ended = true;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = test_common::read_file(err_file);
  return result;
}

class StdoutFailure : public ::testing::TestWithParam<Stdout> {};

TEST_P(StdoutFailure, EveryWriterExitsOneAndThePollKeepsItsMessage) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"live", "commune", "a"}, "said").code, 0);
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "kept\n").code, 0);
  const std::vector<std::vector<std::string>> writers = {
      {"list"}, {"list", "--all"}, {"session-resume"}, {"live", "psyche-download", "a"},
      {"help"}, {"poll", "a", "--once"}};
  for (const auto& args : writers) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    Ended r = run_with_stdout(home, args, GetParam());
    ASSERT_TRUE(r.ended) << "hangs";
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
  }
  EXPECT_EQ(home.run({"poll", "a", "--once"}).out, "kept\n__REPLY_TO__:s\n");
}

INSTANTIATE_TEST_SUITE_P(Vesk, StdoutFailure,
                         ::testing::Values(Stdout::full_device, Stdout::closed),
                         [](const auto& info) {
                           return info.param == Stdout::full_device ? "dev_full" : "closed";
                         });

}  // namespace
}  // namespace vesk_test
