#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/run/case_runner.hpp"
#include "harness/report/console.hpp"
#include "harness/report/report.hpp"
#include "harness/run/run_config.hpp"
#include "harness/run/select.hpp"
#include "harness/system/stop_request.hpp"

namespace harness {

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
  /// Why the run could not go on (a worker thread that could not start):
  /// it was cut short as a stop request cuts it. None when it could.
  std::optional<std::string> failure;
  /// The cases of the last round started whose turn never came, as a stop
  /// or `fail_fast` left them, in the round's order (the whole first round
  /// for a stop that came before any case started); empty for a whole run.
  std::vector<UnfinishedCase> not_started;
};

/// Runs `plan` `config.rounds()` times over (or in rounds until
/// `config.repeat_for` has passed) on `config.test_threads` threads. A free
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
/// resources of its own, ended when it ends. `reporter` is told, on a
/// thread of its own and never with the loop's lock held (so that a report
/// whose reader stalls holds up neither the workers nor the watch of stop
/// requests and case limits), of each
/// case's start, long run and end, of each round's start (when its first
/// case starts) and of each round's end, in round order, once its last case
/// has ended; its `begin` and `end` are the caller's to call. No result is
/// kept past its round once the reporter was told of it. While the reporter
/// is far behind, no further case starts; every event is told before this
/// returns.
///
/// `stop` is looked at while the run goes: once it is requested, no further
/// case starts, the running cases are ended early (their processes killed,
/// then their homes removed, or kept with `--keep-homes`, as any case's end
/// does) and their results are not reported. Null: the run is never cut
/// short. A worker thread that cannot start (`config.threads`) cuts the run
/// short the same way, with the outcome's `failure` saying why. Case time
/// limits, and the time each case is reported to have taken, leave out the
/// time `stop` says the process was held stopped.
RunOutcome run_plan(std::span<const PlannedCase> plan, const RunConfig& config,
                    const StopRequest* stop, Console& console, Reporter& reporter);

}  // namespace harness
