// Prints what recording the cases' transcripts costs: the wall time of whole
// runs of the suite against this build's tool, with recording on and off,
// in interleaved rounds.
//
//   transcript_cost [ROUNDS]             measure (10 rounds by default)
//   transcript_cost suite on|off [ARGS]  one run of the suite, recording on
//                                        or off, with the suite's ARGS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.hpp"
#include "harness/harness.hpp"
#include "native_vesk.hpp"
#include "process/child.hpp"
#include "tests/common/own_environment.hpp"

namespace {

using Millis = std::chrono::duration<double, std::milli>;

using bench::Figures;
using bench::summarize;

// The suite runs in a process of its own each time, so that each round pays
// for a whole run as a user would, start and exit included.
double timed_suite_run(bool recorded) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/proc/self/exe";
  launch.args = {"suite", recorded ? "on" : "off"};
  launch.stdin_mode = process::Stdio::null;
  const auto start = std::chrono::steady_clock::now();
  auto suite = process::Child::spawn(launch);
  const auto output = suite.communicate({}, {.limit = std::chrono::minutes(5)});
  const double took = Millis(std::chrono::steady_clock::now() - start).count();
  if (output.status.code != 0) {
    std::fprintf(stderr, "the suite failed (recording %s):\n%s%s\n", recorded ? "on" : "off",
                 output.stdout_bytes.c_str(), output.stderr_bytes.c_str());
    std::exit(1);
  }
  return took;
}

int measure(int rounds) {
  std::printf("transcript_cost: %d rounds each, interleaved, tool %s\n", rounds, NATIVE_VESK_TOOL);
  std::vector<double> on;
  std::vector<double> off;
  for (int round = 0; round < rounds; ++round) {
    // Alternating which goes first keeps a trend in the machine's load from
    // favouring one side.
    const bool on_first = round % 2 == 0;
    for (const bool recorded : {on_first, !on_first}) {
      (recorded ? on : off).push_back(timed_suite_run(recorded));
    }
  }
  const Figures with = summarize(on);
  const Figures without = summarize(off);
  std::printf("%-14s mean %8.1f ms  median %8.1f ms\n", "recording on", with.mean, with.median);
  std::printf("%-14s mean %8.1f ms  median %8.1f ms\n", "recording off", without.mean,
              without.median);
  std::printf("difference     mean %+7.2f %%    median %+7.2f %%\n",
              100 * (with.mean - without.mean) / without.mean,
              100 * (with.median - without.median) / without.median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The suite a run starts runs through here: its guardian comes back too.
  if (harness::is_guardian_call(argc, argv)) return harness::guardian_main();
  if (argc >= 3 && std::string_view(argv[1]) == "suite") {
    const bool recorded = std::string_view(argv[2]) == "on";
    // The suite sees its own name, then the arguments after the switch.
    argv[2] = argv[0];
    return harness::run(argc - 2, argv + 2, case_table(), NATIVE_VESK_TOOL, recorded);
  }
  const int rounds = argc >= 2 ? std::atoi(argv[1]) : 10;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: transcript_cost [ROUNDS] | suite on|off [SUITE ARGS]\n");
    return 2;
  }
  return measure(rounds);
}
