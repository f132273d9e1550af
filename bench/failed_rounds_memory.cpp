// Prints the peak resident memory of runs of many rounds of a failing case,
// so that what a long race hunt holds can be seen not to grow with the
// rounds: each run is a process of its own, its report going to /dev/null.
//
//   failed_rounds_memory [ROUNDS...]           measure (100 1000 10000 by
//                                              default), on one worker and
//                                              on eight (rounds overlapping)
//   failed_rounds_memory run ROUNDS THREADS    one run, printing its peak in KiB
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case/case.hpp"
#include "harness/harness.hpp"
#include "process/child.hpp"
#include "tests/common/own_environment.hpp"

namespace {

// About what a failed case of the suite prints: its transcript and failure
// block, some 9 KB.
void fails_with_a_transcript(const harness::CaseContext& context) {
  context.print(std::string(9 * 1024, 't') + '\n');
  harness::fail("the case failed, as it does in every round");
}

harness::CaseDesc failing_case() {
  harness::CaseDesc desc;
  desc.name = "fails_every_round";
  desc.source_file = "bench/failed_rounds_memory.cpp";
  desc.body = fails_with_a_transcript;
  return desc;
}

long peak_kib() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return usage.ru_maxrss;
}

int one_run(char* program, const char* rounds, const char* workers) {
  std::string repeat = "--repeat";
  std::string count = rounds;
  std::string unstable = "-Zunstable-options";
  std::string threads = std::string("--test-threads=") + workers;
  char* argv[] = {program, unstable.data(), repeat.data(), count.data(), threads.data(), nullptr};
  const harness::CaseDesc table[] = {failing_case()};
  const int status = harness::run(5, argv, table);
  std::fprintf(stderr, "%ld\n", peak_kib());
  return status == 101 ? 0 : 1;
}

long measured_peak(const std::string& rounds, const std::string& workers) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/proc/self/exe";
  launch.args = {"run", rounds, workers};
  launch.stdin_mode = process::Stdio::null;
  launch.stdout_mode = process::Stdio::null;
  auto run = process::Child::spawn(launch);
  const auto output = run.communicate({}, {.limit = std::chrono::minutes(10)});
  if (output.status.code != 0) {
    std::fprintf(stderr, "the run of %s rounds failed:\n%s\n", rounds.c_str(),
                 output.stderr_bytes.c_str());
    std::exit(1);
  }
  return std::atol(output.stderr_bytes.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The suite a run starts runs through here: its guardian comes back too.
  if (harness::is_guardian_call(argc, argv)) return harness::guardian_main();
  if (argc == 4 && std::string_view(argv[1]) == "run") return one_run(argv[0], argv[2], argv[3]);
  std::vector<std::string> counts(argv + 1, argv + argc);
  if (counts.empty()) counts = {"100", "1000", "10000"};
  std::printf("failed_rounds_memory: peak resident memory of --repeat N of a case that fails\n");
  for (const auto& rounds : counts) {
    for (const char* workers : {"1", "8"}) {
      std::printf("%8s rounds, %s worker%s: %7.1f MiB\n", rounds.c_str(), workers,
                  std::string_view(workers) == "1" ? " " : "s",
                  static_cast<double>(measured_peak(rounds, workers)) / 1024);
      std::fflush(stdout);
    }
  }
  return 0;
}
