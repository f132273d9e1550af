// Prints what a race hunt costs: the wall time of `--repeat N` of the whole
// suite with the default worker count and with eight workers, with how many
// rounds failed and how many near-miss warnings the run gave.
//
//   repeat_cost [--suite PATH] [ROUNDS]  measure (100 rounds by default) this
//                                        build's suite against its tool, or
//                                        the suite at PATH (another build, or
//                                        one built on a faulty tool, whose
//                                        fault the environment chooses)
//   repeat_cost suite [ARGS]             one run of this build's suite
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.hpp"
#include "native_vesk.hpp"
#include "process/child.hpp"
#include "tests/common/own_environment.hpp"

namespace {

using Seconds = std::chrono::duration<double>;

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The report's round lines that say FAILED ("round 4 of 40: FAILED. ...").
std::size_t failed_round_lines(std::string_view report) {
  std::size_t count = 0;
  while (!report.empty()) {
    const auto end = report.find('\n');
    const std::string_view line = report.substr(0, end);
    if (line.starts_with("round ") && line.find(": FAILED. ") != std::string_view::npos) ++count;
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 1);
  }
  return count;
}

struct Figures {
  double seconds;
  int status;
  std::size_t failed_rounds;
  std::size_t warnings;
};

// The suite runs in a process of its own, as a user would run it; the
// environment (a faulty tool's VESK_FAULT) passes through.
Figures timed_hunt(const std::string& suite, const std::string& rounds,
                   const std::vector<std::string>& threads) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = suite;
  if (suite == "/proc/self/exe") launch.args.emplace_back("suite");
  for (const char* arg : {"-Zunstable-options", "--repeat"}) launch.args.emplace_back(arg);
  launch.args.push_back(rounds);
  launch.args.insert(launch.args.end(), threads.begin(), threads.end());
  launch.stdin_mode = process::Stdio::null;
  const auto start = std::chrono::steady_clock::now();
  auto run = process::Child::spawn(launch);
  const auto output = run.communicate({}, {.limit = std::chrono::hours(2)});
  const double took = Seconds(std::chrono::steady_clock::now() - start).count();
  if (output.timed_out || !output.status.code) {
    std::fprintf(stderr, "the suite did not end normally: %s\n%s\n",
                 output.status.describe().c_str(), output.stderr_bytes.c_str());
    std::exit(1);
  }
  return {took, *output.status.code, failed_round_lines(output.stdout_bytes),
          occurrences(output.stderr_bytes, "warning: ")};
}

int measure(const std::string& suite, const std::string& rounds) {
  std::printf(
      "repeat_cost: --repeat %s of %s\n", rounds.c_str(),
      suite == "/proc/self/exe" ? "this build's suite, tool " NATIVE_VESK_TOOL : suite.c_str());
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs{
      {"default threads", {}}, {"--test-threads 8", {"--test-threads", "8"}}};
  for (const auto& [label, threads] : runs) {
    const Figures figures = timed_hunt(suite, rounds, threads);
    std::printf("%-16s %8.1f s  exit %d  failed rounds %zu  warnings %zu\n", label, figures.seconds,
                figures.status, figures.failed_rounds, figures.warnings);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The suite a run starts runs through here: its guardian comes back too.
  if (harness::is_guardian_call(argc, argv)) return harness::guardian_main();
  if (argc >= 2 && std::string_view(argv[1]) == "suite") {
    // The suite sees its own name, then the arguments after the word.
    argv[1] = argv[0];
    return harness::run(argc - 1, argv + 1, case_table(), NATIVE_VESK_TOOL);
  }
  std::string suite = "/proc/self/exe";
  std::string rounds = "100";
  for (int index = 1; index < argc; ++index) {
    const std::string_view arg = argv[index];
    if (arg == "--suite" && index + 1 < argc) {
      suite = argv[++index];
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) {
      rounds = arg;
    } else {
      std::fprintf(stderr, "usage: repeat_cost [--suite PATH] [ROUNDS] | suite [SUITE ARGS]\n");
      return 2;
    }
  }
  return measure(suite, rounds);
}
