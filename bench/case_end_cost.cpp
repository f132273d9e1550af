// case_end_cost: what ending a case's processes costs the case's end: a look
// through /proc that finds nothing to end, and one that finds a daemon that
// left its tool's group and ends it. Run it by hand; it is not a test.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "process/child.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"
#include "tests/common/own_environment.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int processes_on_the_machine() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = ::readdir(proc)) count += std::atoi(entry->d_name) > 0;
  ::closedir(proc);
  return count;
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void start_daemon(const std::string& home) {
  process::SpawnRequest request;
  request.environment = test_common::own_environment();
  request.program = "/bin/sh";
  request.args = {"-c", "setsid sleep 1000 </dev/null >/dev/null 2>&1 &"};
  request.env_set = {{"HOME", home}};
  process::Child::spawn(request).communicate();
}

}  // namespace

int main() {
  process::become_subreaper();
  const std::string home = "/tmp/.case_end_cost_home";
  constexpr int rounds = 200;
  constexpr int daemons = 20;

  process::Claim nothing;
  nothing.directories = {home};
  nothing.variables = {"HOME", "ZEM_HOME"};
  const auto looked = Clock::now();
  for (int round = 0; round < rounds; ++round) process::end_claimed(nothing, process::end_bound);
  const double look_us = micros_since(looked) / rounds;

  double end_us = 0;
  std::size_t ended = 0;
  for (int round = 0; round < daemons; ++round) {
    start_daemon(home);
    const auto start = Clock::now();
    ended += process::end_claimed(nothing, process::end_bound).running.size();
    end_us += micros_since(start);
  }
  std::printf("processes on the machine: %d\n", processes_on_the_machine());
  std::printf("case end, nothing left:   %.0f us (mean of %d)\n", look_us, rounds);
  std::printf("case end, one daemon:     %.0f us (mean of %d; %zu ended)\n", end_us / daemons,
              daemons, ended);
  return ended == static_cast<std::size_t>(daemons) ? 0 : 1;
}
