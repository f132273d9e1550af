#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/case_runner.hpp"
#include "harness/console.hpp"
#include "harness/report.hpp"
#include "harness/select.hpp"
#include "process/unique_fd.hpp"

namespace harness {

/// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own while it lives,
/// except those this process was started with ignored (`nohup`, a shell's
/// background job): they stay ignored. The taken ones are blocked in the
/// thread that creates it (and so in every thread that thread starts
/// afterwards) and read from a signalfd, so no work ever runs in a signal
/// handler. Create it before any other thread of the run.
class SignalWatch {
 public:
  /// Calls `on_signal(signal)` on the watch's thread for the first signal
  /// taken. `on_signal` is expected to end the process (see end_by_signal).
  /// Throws std::system_error when the watch cannot be set up.
  explicit SignalWatch(std::function<void(int)> on_signal);
  /// Stops the watch without taking a signal, then restores the signal mask
  /// and the actions of the three signals as they were when it was created:
  /// a signal that arrived meanwhile is still pending and takes its course.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch();

  std::function<void(int)> on_signal_;
  sigset_t previous_mask_;
  std::array<struct sigaction, 3> previous_actions_;
  process::UniqueFd signals_;
  process::UniqueFd stop_;
  std::thread thread_;
};

/// From the watch's thread: lets a further SIGINT, SIGTERM or SIGHUP end the
/// process at once, by its default action; an ignored one stays ignored.
void let_next_signal_end_process();

/// Ends the process by `signal` with its default action, so that whoever
/// started it sees the usual status (130 for SIGINT in a shell).
[[noreturn]] void end_by_signal(int signal);

/// How the run loop runs the planned cases.
struct RunSettings {
  /// Worker threads; at least 1.
  unsigned workers = 1;
  CaptureMode capture = CaptureMode::capture;
  /// The tool the cases run, given to each in its context.
  std::string_view tool_path;
  /// Whether each case keeps a transcript of its tool runs.
  bool record_transcripts = true;
  /// How long a case runs before it is reported as long-running (once).
  std::chrono::milliseconds notice_after = std::chrono::seconds(60);
  /// `--fail-fast`: after the first failure no further case starts.
  bool fail_fast = false;
  /// `--ensure-time`: the thresholds a passing case must stay within; one
  /// that runs past the critical time fails as "time limit exceeded".
  std::optional<TimeThresholds> time_limit;
  /// With a value, a case still running after it is ended and fails.
  std::optional<std::chrono::seconds> case_limit;
  /// Take SIGINT, SIGTERM and SIGHUP for the run's duration: on one, no
  /// further case starts, the running cases' processes are killed and their
  /// directories removed, the reports are ended with the cases that did not
  /// finish, one line on stderr names the signal and those cases, and the
  /// process ends by that signal.
  bool take_signals = false;
  /// How failed cases are reported and what is kept of them.
  FailureSettings failures;
  /// How many times over the plan runs (rounds, one after another); at
  /// least 1.
  std::size_t rounds = 1;
  /// Results carry their round's number (`--repeat`); otherwise 0.
  bool number_rounds = false;
  /// Whether a report shows the output of passing cases (`--show-output`).
  /// Without it, a run of rounds keeps no passing case's output once the
  /// reports were told of it, so that memory does not grow with the rounds
  /// by what no report shows.
  bool show_passing_output = false;
  /// With a value, each round runs the plan in the order `round_seed` draws
  /// from this seed and the round's number.
  std::optional<std::uint64_t> shuffle_seed;
};

/// Runs `plan` `settings.rounds` times over, each round on
/// `settings.workers` threads: each case starts, in the round's order, as
/// soon as a worker is free, and cases to report as ignored are reported
/// when their turn comes. A round starts when the one before it has ended. A
/// failing case never stops the others, except that with `fail_fast` no case
/// (and no round) starts after a failure (those running finish and are
/// reported). Each case runs with resources of its own, ended when it ends.
/// `reporter` is told of each round's start and end and each case's start,
/// long run and end; its `begin` and, for a whole run, its `end` are the
/// caller's to call.
/// Returns the results in the order the cases finished; cases that never
/// started have none.
std::vector<CaseResult> run_plan(std::span<const PlannedCase> plan, const RunSettings& settings,
                                 Console& console, Reporter& reporter);

}  // namespace harness
