#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

/// How a case ended. `expected_failure` is a failure its expectations file
/// expects (see harness/expect/): it does not fail the run.
enum class Outcome { ok, failed, ignored, expected_failure };

/// What an expectations file says a case does: pass (no line for it), fail,
/// either (flaky), or not run (skip).
enum class Expected { pass, fail, flaky, skip };

/// The word an expectations file and the JSON events give `expected`.
constexpr std::string_view expected_word(Expected expected) {
  switch (expected) {
    case Expected::pass:
      return "pass";
    case Expected::fail:
      return "fail";
    case Expected::flaky:
      return "flaky";
    case Expected::skip:
      return "skip";
  }
  return "pass";
}

/// What failed a case: something of its own, a time it ran past, or the
/// run's end of its processes from outside. A case ended from outside is
/// given that cause only when the end came before any failure of its own; a
/// check that failed first stays the cause.
enum class EndCause {
  /// A check of its own failed, or its body let an exception out.
  check,
  /// It passed, but ran past `--ensure-time`'s critical time.
  ensure_time,
  /// It was still running at `--case-timeout`: its processes were ended.
  case_timeout,
  /// The run was cut short while it ran (a signal, a closed stdout): its
  /// processes were ended.
  interrupt,
  /// The run could not go on (a worker thread the system refused, a failed
  /// signal watch): its processes were ended.
  run_failure,
  /// It passed, but its expectations file expects it to fail.
  unexpected_pass,
};

/// Whether `cause` is one of the times a case may run for, which the
/// reports name "time limit exceeded".
constexpr bool is_time_limit(EndCause cause) {
  return cause == EndCause::ensure_time || cause == EndCause::case_timeout;
}

/// How much of a fixed time the tool under test used for one step of a case
/// that gives it one: a background poll's registration within the settle
/// time, its wake within the deadline. Measured beside the case's checks,
/// never changing them.
struct Margin {
  /// The step, as a verb in the past tense: "registered", "woke".
  std::string step;
  /// The fixed time, as reports name it: "settle time", "wake deadline".
  std::string limit_name;
  /// From the moment the fixed time began to the step.
  std::chrono::duration<double> used{};
  std::chrono::duration<double> limit{};
};

/// Whether `margin` is worth a warning on a passing case: the tool used more
/// than half of the fixed time, so a busier machine may make it miss.
inline bool near_miss(const Margin& margin) { return margin.used * 2 > margin.limit; }

/// When a case's run time is worth a warning, and when it is too long.
struct TimeThresholds {
  std::chrono::milliseconds warn;
  std::chrono::milliseconds critical;
};

/// The thresholds when the environment sets none. The warning is well above
/// what any case of the suite takes on a loaded two-core machine (the
/// longest, the deferred send case, waits 2 s by design and takes about
/// 2.2 s on an idle machine; the others take well under 1 s). A case past the
/// critical time is stuck rather than slow: it is longer than a background
/// poll's own 10 s bound plus every fixed wait of a case, with room for
/// process starts slowed several times over.
inline constexpr TimeThresholds default_time_thresholds{std::chrono::seconds(8),
                                                        std::chrono::seconds(30)};

/// How a run time compares with the thresholds.
enum class TimeBand { normal, warn, critical };

/// Where `elapsed` lies: past the critical time, past the warning, or neither.
inline TimeBand time_band(std::chrono::duration<double> elapsed, const TimeThresholds& thresholds) {
  if (elapsed > thresholds.critical) return TimeBand::critical;
  if (elapsed > thresholds.warn) return TimeBand::warn;
  return TimeBand::normal;
}

/// The line of the expectations file that applies to a case, and whether
/// the case's result differs from it.
struct ExpectationNote {
  Expected expected = Expected::pass;
  /// Where the line stands: "FILE:LINE".
  std::string where;
  std::string reason;
  /// A pass it expects to fail, or a failure without the line's text.
  bool unexpected = false;
};

/// One finished (or ignored) case as the reports show it.
struct CaseResult {
  std::string name;
  Outcome outcome = Outcome::ok;
  /// Why the case was ignored, when it says; empty otherwise.
  std::string ignore_reason;
  /// What the case printed while captured; for a failed case it ends with
  /// the failure block.
  std::string output;
  /// For a failed case, what failed it.
  EndCause end_cause = EndCause::check;
  /// For a case failed by a check or ended from outside: its position
  /// and message, "FILE:LINE:COL: MESSAGE", and on a line of its own what
  /// the failed check compared, when it says ("# looked for ...").
  std::string failure_message;
  /// For a failed case, its failure's message alone, without the position
  /// and the comparison (what an expectations file's text is looked for in).
  std::string failure_text;
  /// The expectations file's line for the case, when a file is in use and
  /// one applies.
  std::optional<ExpectationNote> expectation;
  /// How long the case ran (zero for one reported ignored).
  std::chrono::duration<double> exec_time{};
  /// The round the case ran in under `--repeat` (from 1); 0 in a run
  /// without rounds.
  std::size_t round = 0;
  /// The fixed times the case measured, in the order measured.
  std::vector<Margin> margins;
  /// What the case's end had to kill, one description per process or group
  /// ("`vesk setup x` (process group N) left a process running after it
  /// ended; it was killed when the case ended").
  std::vector<std::string> left_behind;
  /// The homes kept for inspection (`--keep-homes`), as paths.
  std::vector<std::string> kept_homes;
};

/// The outcome as the logfile and the JSON events write it: "ok", "failed",
/// "ignored" or "expected_failure".
constexpr std::string_view outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok:
      return "ok";
    case Outcome::failed:
      return "failed";
    case Outcome::ignored:
      return "ignored";
    case Outcome::expected_failure:
      return "expected_failure";
  }
  return "failed";
}

/// The counts of the summary line (`failed`: what fails the run) and of the
/// expectations line before it.
struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  /// Failures a `fail` line expects.
  std::size_t expected_failures = 0;
  /// Passes and failures of cases a `flaky` line accepts either way; the
  /// passes are among `passed` too.
  std::size_t flaky_passed = 0;
  std::size_t flaky_failed = 0;

  /// Counts one case.
  void add(const CaseResult& result) {
    const bool flaky = result.expectation && result.expectation->expected == Expected::flaky;
    switch (result.outcome) {
      case Outcome::ok:
        ++passed;
        if (flaky) ++flaky_passed;
        break;
      case Outcome::failed:
        ++failed;
        break;
      case Outcome::ignored:
        ++ignored;
        break;
      case Outcome::expected_failure:
        ++(flaky ? flaky_failed : expected_failures);
        break;
    }
  }
};

/// Counts `results` by outcome.
inline Tally tally(std::span<const CaseResult> results) {
  Tally counts;
  for (const auto& result : results) counts.add(result);
  return counts;
}

}  // namespace harness
