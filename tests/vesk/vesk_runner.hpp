#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process/child.hpp"
#include "tests/common/scratch.hpp"

namespace vesk_test {

/// What one finished run of the tool yields, in the short form these tests
/// check (process::RunOutput holds the whole story).
struct RunResult {
  int code = -1;    ///< exit code, -1 when a signal ended it
  std::string out;  ///< all of standard output
  std::string err;  ///< all of standard error
};

/// Environment changes for one child: additions, then removals.
struct ChildEnv {
  std::vector<std::pair<std::string, std::string>> set;  ///< added or replaced
  std::vector<std::string> remove;                       ///< taken out
};

/// The environment that has the tool inject the faults of `plan`
/// (VESK_TEST_FAULTS, e.g. "open-message=24").
inline ChildEnv with_faults(const std::string& plan) { return {{{"VESK_TEST_FAULTS", plan}}, {}}; }

/// A tool process left running: its stdout and stderr are pipes the test reads.
class Background {
 public:
  explicit Background(process::Child child);
  ~Background();  ///< kills the process's group if it still runs and reaps it
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  /// Reads stdout until it contains `needle` or `timeout` passes; returns
  /// whether it was seen. What was read stays in `out()`.
  bool wait_for_out(const std::string& needle, std::chrono::milliseconds timeout);
  /// The same for stderr.
  bool wait_for_err(const std::string& needle, std::chrono::milliseconds timeout);
  /// Reads whatever stdout holds now, without blocking.
  void read_available();
  /// Whether the process has ended (reaps it when so).
  bool ended();
  /// Waits up to `timeout` for the end, reading both pipes meanwhile; returns
  /// whether it ended.
  bool wait_end(std::chrono::milliseconds timeout);
  /// Closes the reading end of its stdout, so its next write fails (EPIPE).
  void close_out();
  /// Kills it with SIGKILL and reaps it.
  void kill_now();
  /// Reads both pipes to their ends and waits for the process; returns its
  /// exit code (-1 when a signal ended it).
  int finish();

  const std::string& out() const { return seen_.stdout_bytes; }  ///< stdout read so far
  const std::string& err() const { return seen_.stderr_bytes; }  ///< stderr read so far
  pid_t pid() const { return child_.pid(); }                      ///< the process id

 private:
  process::Child child_;
  process::RunOutput seen_;
};

/// A temporary directory used as HOME (a test_common::Scratch), with the
/// tool home in `.zem`; removed with its content when destroyed.
class TempHome {
 public:
  TempHome() : scratch_("vesk-test") {}

  const std::filesystem::path& path() const { return scratch_.path(); }  ///< the home
  std::filesystem::path zem() const { return path() / ".zem"; }          ///< the tool home
  /// The directory of listener `id`.
  std::filesystem::path listener(const std::string& id) const {
    return zem() / "veskery" / id;
  }

  /// Runs the tool to its end with `args` and `input` on stdin. The child
  /// gets HOME and ZEM_HOME for this home and no VESK_SESSION_ID unless
  /// `env` sets one.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                const ChildEnv& env = {}) const;
  /// Runs `script` with /bin/sh to its end, with the environment `run`
  /// gives the tool plus VESK, the tool's path: for runs under a umask or a
  /// resource limit the shell sets (`ulimit`, `prlimit`).
  RunResult run_shell(const std::string& script, const std::string& input = "",
                      const ChildEnv& env = {}) const;
  /// Starts the tool with `args` and leaves it running; stdin is /dev/null.
  std::unique_ptr<Background> start(const std::vector<std::string>& args,
                                    const ChildEnv& env = {}) const;

 private:
  ChildEnv child_env(const ChildEnv& extra) const;
  test_common::Scratch scratch_;
};

/// The path of the tool under test.
std::string vesk_path();

/// Every file name in `dir` (none when it does not exist).
std::vector<std::string> file_names(const std::filesystem::path& dir);

}  // namespace vesk_test
