// Prints what the run's guardian costs: starting it (one process start per
// run), each record the run sends it (a group, a home, a temporary report
// file, each with its release), and the wall time of whole runs of the suite
// against this build's tool with a guardian and without, interleaved.
//
//   guardian_cost [ROUNDS]             measure (10 suite rounds by default)
//   guardian_cost suite on|off [ARGS]  one run of the suite, with a guardian
//                                      or without, with the suite's ARGS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/guardian/guardian.hpp"
#include "bench/figures.hpp"
#include "harness/harness.hpp"
#include "native_vesk.hpp"
#include "process/child.hpp"
#include "tests/common/own_environment.hpp"

namespace {

using Millis = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

using bench::Figures;
using bench::summarize;

void quiet(std::string_view) {}

// From the call to the link, as a run pays for it before its first case.
void start_cost(int starts) {
  const process::Environment environment(test_common::own_environment());
  std::vector<double> samples;
  for (int index = 0; index < starts; ++index) {
    const auto start = Clock::now();
    harness::GuardianStart guardian = harness::start_guardian(environment, quiet);
    samples.push_back(Millis(Clock::now() - start).count());
    if (!guardian.problem.empty()) {
      std::fprintf(stderr, "the guardian did not start: %s\n", guardian.problem.c_str());
      std::exit(1);
    }
    guardian.link->finish(std::chrono::seconds(2));
  }
  const Figures figures = summarize(samples);
  std::printf("start, %d starts      mean %8.3f ms  median %8.3f ms\n", starts, figures.mean,
              figures.median);
}

// A record and its release, as a case sends them; `link` with no guardian
// is the run before there was one. In batches with a pause between them
// (not timed), as a run's records come, so that the guardian keeps up.
double pair_cost(harness::GuardianLink& link, char kind, int pairs) {
  const std::filesystem::path home = "/tmp/.tmpAbC123";
  const std::vector<std::string> variables{"HOME", "ZEM_HOME"};
  const std::string file = "/tmp/report.xml.AbC123";
  constexpr int batch = 50;
  Clock::duration spent{};
  for (int done = 0; done < pairs; done += batch) {
    const auto start = Clock::now();
    for (int index = done; index < done + batch; ++index) {
      switch (kind) {
        case 'G':
          link.add_group(100000 + index);
          link.group_reaped(100000 + index);
          break;
        case 'H':
          link.add_home(home, variables);
          link.home_settled(home);
          break;
        default:
          link.add_file(file);
          link.file_settled(file);
          break;
      }
    }
    spent += Clock::now() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration<double, std::micro>(spent).count() / pairs;
}

void record_cost(int pairs) {
  const process::Environment environment(test_common::own_environment());
  harness::GuardianStart guardian = harness::start_guardian(environment, quiet);
  harness::GuardianLink none;
  for (const auto& [kind, label] :
       std::vector<std::pair<char, const char*>>{{'G', "group"}, {'H', "home"}, {'F', "file"}}) {
    const double with = pair_cost(*guardian.link, kind, pairs);
    const double without = pair_cost(none, kind, pairs);
    std::printf("record + release, %-5s  %7.2f us with a guardian, %5.2f us without%s\n", label,
                with, without, guardian.link->linked() ? "" : " (the link gave up)");
  }
  guardian.link->finish(std::chrono::seconds(2));
}

double timed_suite_run(bool guarded) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = "/proc/self/exe";
  launch.args = {"suite", guarded ? "on" : "off"};
  launch.stdin_mode = process::Stdio::null;
  const auto start = Clock::now();
  auto suite = process::Child::spawn(launch);
  const auto output = suite.communicate({}, {.limit = std::chrono::minutes(5)});
  const double took = Millis(Clock::now() - start).count();
  if (output.status.code != 0) {
    std::fprintf(stderr, "the suite failed (guardian %s):\n%s%s\n", guarded ? "on" : "off",
                 output.stdout_bytes.c_str(), output.stderr_bytes.c_str());
    std::exit(1);
  }
  return took;
}

void suite_cost(int rounds) {
  std::vector<double> on;
  std::vector<double> off;
  for (int round = 0; round < rounds; ++round) {
    // Alternating which goes first keeps a trend in the machine's load from
    // favouring one side.
    const bool on_first = round % 2 == 0;
    for (const bool guarded : {on_first, !on_first}) {
      (guarded ? on : off).push_back(timed_suite_run(guarded));
    }
  }
  const Figures with = summarize(on);
  const Figures without = summarize(off);
  std::printf("suite, guardian on    mean %8.1f ms  median %8.1f ms\n", with.mean, with.median);
  std::printf("suite, guardian off   mean %8.1f ms  median %8.1f ms\n", without.mean,
              without.median);
  std::printf("difference            mean %+7.2f %%    median %+7.2f %%\n",
              100 * (with.mean - without.mean) / without.mean,
              100 * (with.median - without.median) / without.median);
}

}  // namespace

int main(int argc, char** argv) {
  // The guardian this program starts is this program again.
  if (harness::is_guardian_call(argc, argv)) return harness::guardian_main();
  if (argc >= 3 && std::string_view(argv[1]) == "suite") {
    const bool guarded = std::string_view(argv[2]) == "on";
    // The suite sees its own name, then the arguments after the switch.
    argv[2] = argv[0];
    return harness::run(argc - 2, argv + 2, case_table(), NATIVE_VESK_TOOL, true,
                        guarded ? harness::GuardianStarter(harness::start_guardian)
                                : harness::GuardianStarter(harness::no_guardian));
  }
  const int rounds = argc >= 2 ? std::atoi(argv[1]) : 10;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: guardian_cost [ROUNDS] | suite on|off [SUITE ARGS]\n");
    return 2;
  }
  std::printf("guardian_cost: tool %s\n", NATIVE_VESK_TOOL);
  start_cost(50);
  record_cost(10000);
  suite_cost(rounds);
  return 0;
}
