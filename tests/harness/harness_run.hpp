#pragma once

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "harness/case.hpp"
#include "harness/run_config.hpp"
#include "process/thread_start.hpp"

namespace harness_test {

/// What one in-memory run of the harness produced.
struct HarnessRun {
  int status = -1;
  std::string out;
  std::string err;
};

/// How a test runs the harness: arguments, environment, timing.
struct RunSetup {
  std::vector<std::string> args = {};
  std::map<std::string, std::string> env = {};
  bool terminal = false;
  std::chrono::milliseconds notice_after = harness::default_notice_after;
  /// The path of the tool the cases would run; empty for none.
  std::string tool = {};
  /// Whether each case keeps a transcript of its tool runs.
  bool record_transcripts = true;
  /// What starts the run's threads.
  process::ThreadStarter threads = {};
};

/// Runs the harness on `table` with `setup`, capturing both streams.
HarnessRun run_harness_on(std::span<const harness::CaseDesc> table, const RunSetup& setup);

/// `report` with every "finished in N.NNs" replaced by "finished in X.XXs".
std::string mask_duration(const std::string& report);

/// The seconds of the first "finished in N.NNs" in `report`; -1 when absent.
double reported_seconds(const std::string& report);

}  // namespace harness_test
