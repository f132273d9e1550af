#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "harness/case/case.hpp"
#include "harness/run/run_config.hpp"
#include "process/thread_start.hpp"

namespace harness_test {

/// What one in-memory run of the harness produced.
struct HarnessRun {
  int status = -1;
  std::string out;
  std::string err;
};

/// What a run has written to stdout so far, for a case that must wait until
/// the run has said something (a notice) rather than guess how long that
/// takes on a loaded machine.
class OutputWatch {
 public:
  /// Adds what the run wrote.
  void append(std::string_view text);
  /// Waits until stdout holds `text`, at most `hang_guard` (a bound that
  /// only keeps a broken run from hanging the test); whether it does.
  bool wait_for(std::string_view text, std::chrono::seconds hang_guard);

 private:
  std::mutex lock_;
  std::condition_variable grown_;
  std::string text_;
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
  /// Also told of everything the run writes to stdout, as it writes it.
  std::shared_ptr<OutputWatch> out_watch = {};
};

/// Runs the harness on `table` with `setup`, capturing both streams.
HarnessRun run_harness_on(std::span<const harness::CaseDesc> table, const RunSetup& setup);

/// `report` with every "finished in N.NNs" replaced by "finished in X.XXs".
std::string mask_duration(const std::string& report);

/// The seconds of the first "finished in N.NNs" in `report`; -1 when absent.
double reported_seconds(const std::string& report);

}  // namespace harness_test
