// Prints what the exploration (--explore) costs and finds: sequences and
// steps per minute against the reference tool, and for each fault the faulty
// tool plants, over a few seeds, the sequences needed to find it (median)
// and the length of its shrunk replay.
//
//   explore_cost [SECONDS] [SEEDS]   explore the reference tool for SECONDS
//                                    (60 by default), each fault from seeds
//                                    1 to SEEDS (3 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process/child.hpp"
#include "tests/common/own_environment.hpp"

namespace {

// The faults no case catches, and how many sequences each run may take (as
// many as a default exploration runs).
constexpr const char* faults[] = {"racing_delivery_lost", "prefix_misrouted",
                                  "body_cut_4k",          "body_cut_64k",
                                  "dead_after_restart",   "poll_hands_out_first_only"};
constexpr int most_sequences = 30;

struct Report {
  std::vector<nlohmann::json> lines;
  int status = -1;
};

// One exploration as a user runs it, its JSON report read line by line.
Report explore(const std::string& suite, std::vector<std::string> args,
               const std::optional<std::string>& fault) {
  process::SpawnRequest launch;
  launch.environment = test_common::own_environment();
  launch.program = suite;
  launch.args = {"-Zunstable-options", "--explore", "--format", "json"};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  if (fault) launch.env_set.emplace_back("VESK_FAULT", *fault);
  launch.stdin_mode = process::Stdio::null;
  auto run = process::Child::spawn(launch);
  const auto output = run.communicate({}, {.limit = std::chrono::hours(1)});
  Report report;
  report.status = output.status.code.value_or(-1);
  std::istringstream lines(output.stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    report.lines.push_back(nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false));
  }
  if (report.lines.empty()) {
    std::fprintf(stderr, "no report from %s: %s\n", suite.c_str(), output.stderr_bytes.c_str());
    std::exit(1);
  }
  return report;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void measure_throughput(const std::string& seconds) {
  const Report report = explore(NATIVE_VESK_SUITE, {"--explore-seed", "1", "--repeat-for", seconds + "s"}, {});
  const nlohmann::json& end = report.lines.back();
  const double minutes = end.value("exec_time", 0.0) / 60;
  std::printf("reference tool, %ss: %d sequences, %d steps, %d findings, %d notes, exit %d\n",
              seconds.c_str(), end.value("sequences", 0), end.value("steps", 0),
              end.value("findings", 0), end.value("notes", 0), report.status);
  std::printf("  %.1f sequences per minute, %.0f steps per minute\n",
              end.value("sequences", 0) / minutes, end.value("steps", 0) / minutes);
}

void measure_fault(const char* fault, int seeds) {
  std::vector<double> needed;
  std::vector<double> shrunk;
  int missed = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    const Report report = explore(
        NATIVE_VESK_FAULTY,
        {"--explore-seed", std::to_string(seed), "--repeat", std::to_string(most_sequences)}, fault);
    const auto finding = std::find_if(report.lines.begin(), report.lines.end(),
                                      [](const nlohmann::json& l) { return l.value("type", "") == "finding"; });
    if (finding == report.lines.end()) {
      ++missed;
      continue;
    }
    needed.push_back(finding->value("sequence", 0));
    shrunk.push_back(static_cast<double>((*finding)["steps"].size()));
  }
  std::printf("%-26s found from %d of %d seeds", fault, seeds - missed, seeds);
  if (!needed.empty()) {
    std::printf(": median %.1f sequences (most %.0f), shrunk to a median %.1f steps (most %.0f)",
                median(needed), *std::max_element(needed.begin(), needed.end()), median(shrunk),
                *std::max_element(shrunk.begin(), shrunk.end()));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string seconds = argc > 1 ? argv[1] : "60";
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 3;
  measure_throughput(seconds);
  for (const char* fault : faults) measure_fault(fault, seeds);
  return 0;
}
