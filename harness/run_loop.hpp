#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "harness/case_runner.hpp"
#include "harness/console.hpp"
#include "harness/result.hpp"
#include "harness/select.hpp"
#include "harness/time_limit.hpp"

namespace harness {

/// How the run loop runs the planned cases.
struct RunSettings {
  /// Worker threads; at least 1.
  unsigned workers = 1;
  CaptureMode capture = CaptureMode::capture;
  /// How long a case runs before it is reported as long-running (once).
  std::chrono::milliseconds notice_after = std::chrono::seconds(60);
  /// `--fail-fast`: after the first failure no further case starts.
  bool fail_fast = false;
  /// `--ensure-time`: the thresholds a passing case must stay within.
  std::optional<TimeThresholds> time_limit;
  /// With a value, a case still running after it is ended and fails.
  std::optional<std::chrono::seconds> case_limit;
  /// Take SIGINT, SIGTERM and SIGHUP for the run's duration: on one, no
  /// further case starts, the running cases' processes are killed and their
  /// directories removed, one line on stderr names the signal and the cases
  /// that did not finish, and the process ends by that signal.
  bool take_signals = false;
  /// How failed cases are reported and what is kept of them.
  FailureSettings failures;
};

/// Told of what happens during a run, one call at a time, from any thread.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// A case's turn came: it starts now (or is reported ignored next).
  virtual void started(std::string_view name) { (void)name; }
  /// A case finished (or was reported ignored without running).
  virtual void finished(const CaseResult& result) = 0;
  /// A case has been running for `settings.notice_after` and still is.
  virtual void still_running(std::string_view name) = 0;
};

/// Runs `plan` on `settings.workers` threads: each case starts, in plan
/// order, as soon as a worker is free, and cases to report as ignored are
/// reported when their turn comes. A failing case never stops the others,
/// except that with `fail_fast` no case starts after a failure (those running
/// finish and are reported). Each case runs with resources of its own, ended
/// when it ends. Returns the results in the order the cases finished; cases
/// that never started have none.
std::vector<CaseResult> run_plan(std::span<const PlannedCase> plan, const RunSettings& settings,
                                 Console& console, RunObserver& observer);

}  // namespace harness
