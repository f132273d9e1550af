#pragma once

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
#include "harness/stop_request.hpp"

namespace harness {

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
  /// Looked at while the run goes: once it is requested, no further case
  /// starts, the running cases are ended early (their processes killed, then
  /// their homes removed as any case's end does) and their results are not
  /// reported. Null: the run is never cut short.
  const StopRequest* stop = nullptr;
  /// How failed cases are reported and what is kept of them.
  FailureSettings failures;
  /// How many times over the plan runs (rounds); at least 1.
  std::size_t rounds = 1;
  /// With a value (`--repeat-for`), rounds start until this much time has
  /// passed since the run began, whatever `rounds` says; a round that started
  /// runs to its end.
  std::optional<std::chrono::steady_clock::duration> rounds_for;
  /// Results carry their round's number (`--repeat`, `--repeat-for`);
  /// otherwise 0.
  bool number_rounds = false;
  /// With a value, each round runs the plan in the order `round_seed` draws
  /// from this seed and the round's number.
  std::optional<std::uint64_t> shuffle_seed;
};

/// How many rounds may be under way at once: a case of round R + `rounds_ahead`
/// waits until round R has ended.
inline constexpr std::size_t rounds_ahead = 64;

/// What a run of the plan came to.
struct RunOutcome {
  /// The cases reported finished, by outcome.
  Tally counts;
  /// The cases that were running when the run was cut short, as the stop
  /// found them; empty for a whole run.
  std::vector<UnfinishedCase> unfinished;
  /// Whether the stop request cut the run short (cases still to start or
  /// running when it came).
  bool cut_short = false;
};

/// Runs `plan` `settings.rounds` times over (or in rounds until
/// `settings.rounds_for` has passed) on `settings.workers` threads. A free
/// worker takes the next case of the round being started, in the round's
/// order, and cases to report as ignored are reported when their turn comes;
/// once every case of a round has started, the next round's cases follow at
/// once: rounds overlap, with no wait for a round's slowest case. No case of
/// a round starts before every case of the round before it has started, and
/// none more than `rounds_ahead` rounds past the oldest round still running,
/// so what the loop holds stays bounded however long a case of an old round
/// runs. With one worker the rounds run one after another. A failing case
/// never stops the others, except that with `fail_fast` no case starts after
/// a failure (those running finish and are reported). Each case runs with
/// resources of its own, ended when it ends. `reporter` is told of each
/// case's start, long run and end, of each round's start (when its first
/// case starts) and of each round's end, in round order, once its last case
/// has ended; its `begin` and `end` are the caller's to call. No result is
/// kept past its round once the reporter was told of it.
RunOutcome run_plan(std::span<const PlannedCase> plan, const RunSettings& settings,
                                 Console& console, Reporter& reporter);

}  // namespace harness
