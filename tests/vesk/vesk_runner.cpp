/*
 * Runs the vesk binary as a child process inside a temporary home and gives tests its exit code
 * and output. TempHome builds the environment and spawn request; run and run_shell then feed
 * stdin, collect both streams and throw if the child outlasts run_limit, while start hands the
 * child to a Background. A Background gathers everything it reads in seen_, so its waits, reads
 * and finish add to one growing record that out() and err() expose.
 */
#include "vesk_runner.hpp"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "process/errno_error.hpp"
#include "tests/common/own_environment.hpp"
#include "tests/common/holds.hpp"

namespace vesk_test {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Far beyond any healthy run: a hung tool fails its test instead of the run.
constexpr milliseconds run_limit{60'000};

process::SpawnRequest request(const std::vector<std::string>& args, const ChildEnv& env,
                              process::Stdio stdin_mode) {
  process::SpawnRequest spawn;
  spawn.environment = test_common::own_environment();
  spawn.program = vesk_path();
  spawn.args = args;
  spawn.env_set = env.set;
  spawn.env_remove = env.remove;
  spawn.stdin_mode = stdin_mode;
  return spawn;
}

int code_of(const process::ExitStatus& status) { return status.code_or_minus_one(); }

using test_common::holds;

}  // namespace

std::string vesk_path() { return VESK_PATH; }

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads keep this from throwing: a missing directory skips the loop and gives
  // an empty list, and an error midway ends it with the names found so far. The order of names is
  // unspecified, so compare them sorted.
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

ChildEnv TempHome::child_env(const ChildEnv& extra) const {
  ChildEnv env;
  env.set = {{"HOME", path().string()}, {"ZEM_HOME", zem().string()}};
  env.set.insert(env.set.end(), extra.set.begin(), extra.set.end());
  env.remove = extra.remove;
  bool session_given = false;
  // One match keeps the flag true through later entries. With {"VESK_SESSION_ID", "s1"} in
  // extra.set the name stays out of env.remove; listing it there would drop the caller's value,
  // since removals follow additions.
  for (const auto& [name, value] : extra.set) session_given |= name == "VESK_SESSION_ID";
  if (!session_given) env.remove.push_back("VESK_SESSION_ID");
  return env;
}

RunResult TempHome::run(const std::vector<std::string>& args, const std::string& input,
                        const ChildEnv& env) const {
  auto child = process::Child::spawn(request(args, child_env(env), process::Stdio::pipe));
  process::RunOutput output = child.communicate(input, {.limit = run_limit});
  if (output.timed_out) throw std::runtime_error("vesk " + args.at(0) + " did not end");
  return {code_of(output.status), std::move(output.stdout_bytes), std::move(output.stderr_bytes)};
}

RunResult TempHome::run_shell(const std::string& script, const std::string& input,
                              const ChildEnv& env) const {
  ChildEnv with_tool = child_env(env);
  with_tool.set.emplace_back("VESK", vesk_path());
  process::SpawnRequest spawn = request({"-c", script}, with_tool, process::Stdio::pipe);
  // Replaces the tool path that request() filled in; the script reaches the tool through $VESK
  // instead.
  spawn.program = "/bin/sh";
  auto child = process::Child::spawn(spawn);
  process::RunOutput output = child.communicate(input, {.limit = run_limit});
  if (output.timed_out) throw std::runtime_error("sh -c " + script + " did not end");
  return {code_of(output.status), std::move(output.stdout_bytes), std::move(output.stderr_bytes)};
}

std::unique_ptr<Background> TempHome::start(const std::vector<std::string>& args,
                                            const ChildEnv& env) const {
  return std::make_unique<Background>(
      process::Child::spawn(request(args, child_env(env), process::Stdio::null)));
}

Background::Background(process::Child child) : child_(std::move(child)) {}

Background::~Background() = default;

bool Background::wait_for_out(const std::string& needle, milliseconds timeout) {
  // Searches all output gathered so far, so text that arrived during an earlier call also counts.
  return child_.read_until(seen_, timeout, [&](const process::RunOutput& seen) {
    return holds(seen.stdout_bytes, needle);
  });
}

bool Background::wait_for_err(const std::string& needle, milliseconds timeout) {
  return child_.read_until(seen_, timeout, [&](const process::RunOutput& seen) {
    return holds(seen.stderr_bytes, needle);
  });
}

void Background::read_available() {
  // The predicate never accepts, so the zero timeout is what ends the read.
  child_.read_until(seen_, milliseconds(0), [](const process::RunOutput&) { return false; });
}

bool Background::ended() { return child_.try_wait().has_value(); }

bool Background::wait_end(milliseconds timeout) {
  child_.read_until(seen_, timeout, [this](const process::RunOutput&) {
    return child_.try_wait().has_value();
  });
  // Asks again instead of using the result of read_until, so an exit the predicate did not see
  // still counts.
  return ended();
}

void Background::close_out() { child_.take_stdout(); }

void Background::kill_now() {
  child_.kill();
  child_.wait();
}

int Background::finish() {
  process::RunOutput rest = child_.communicate({}, {.limit = run_limit});
  // Appended before the timeout check, so out() and err() keep the partial output even when this
  // throws. With "ab" read earlier and "c" now, out() is "abc".
  seen_.stdout_bytes += rest.stdout_bytes;
  seen_.stderr_bytes += rest.stderr_bytes;
  if (rest.timed_out) throw std::runtime_error("a background vesk did not end");
  seen_.status = rest.status;
  return code_of(rest.status);
}

}  // namespace vesk_test
