// Prints the peak resident memory of a run of the suite whose tool writes
// 256 MiB: to stdout in a run the case waits for, and to stdout of a poll
// the case keeps in the background. Each run is a process of its own, its
// report going to /dev/null, so that its peak is the run's alone.
//
//   flood_memory                 measure both floods, and a run of a tool
//                                that writes nothing, for comparison
//   flood_memory run KIND        one run (quiet, run, poll), printing its peak
//                                in KiB
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/background.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case.hpp"
#include "harness/harness.hpp"
#include "process/child.hpp"
#include "tests/common/own_environment.hpp"

namespace {

// The tool under test is /bin/sh: each case gives it the command to run.
constexpr std::string_view flood = "head -c 268435456 /dev/zero";

void quiet(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("-c").arg("true"));
}

void run_flood(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("-c").arg(std::string(flood)));
}

void poll_flood(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"-c", std::string(flood)}, "failed to spawn");
  frame::wait_for_poll(poll, "failed to wait");
}

harness::CaseDesc case_of(std::string_view kind) {
  harness::CaseDesc desc;
  desc.name = kind;
  desc.source_file = "bench/flood_memory.cpp";
  desc.body = kind == "run" ? run_flood : kind == "poll" ? poll_flood : quiet;
  return desc;
}

long peak_kib() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return usage.ru_maxrss;
}

int one_run(char* program, std::string_view kind) {
  const harness::CaseDesc table[] = {case_of(kind)};
  char* argv[] = {program, nullptr};
  const int status = harness::run(1, argv, table, "/bin/sh");
  std::fprintf(stderr, "%ld %d\n", peak_kib(), status);
  return 0;
}

void measure(std::string_view kind) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/proc/self/exe";
  launch.args = {"run", std::string(kind)};
  launch.stdin_mode = process::Stdio::null;
  launch.stdout_mode = process::Stdio::null;
  auto run = process::Child::spawn(launch);
  const auto output = run.communicate({}, {.limit = std::chrono::minutes(10)});
  if (output.status.code != 0) {
    std::fprintf(stderr, "the %s run failed:\n%s\n", std::string(kind).c_str(),
                 output.stderr_bytes.c_str());
    std::exit(1);
  }
  long peak = 0;
  int status = 0;
  std::sscanf(output.stderr_bytes.c_str(), "%ld %d", &peak, &status);
  std::printf("  %-6s peak %7.1f MiB, suite status %d\n", std::string(kind).c_str(),
              static_cast<double>(peak) / 1024, status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "run") return one_run(argv[0], argv[2]);
  std::printf("flood_memory: peak resident memory of a suite run whose tool writes 256 MiB\n");
  for (const std::string_view kind : {"quiet", "run", "poll"}) measure(kind);
  return 0;
}
