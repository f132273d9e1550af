#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/report/console.hpp"
#include "harness/report/report.hpp"
#include "harness/case/result.hpp"
#include "harness/run/select.hpp"
#include "harness/run/step_spread.hpp"

namespace harness {

/// The report for people, on the console's stdout as the run goes.
///
/// The heading "\nrunning N tests\n" (", (shuffle seed: S)" before its line
/// break when shuffled); each case as it finishes: in the pretty layout one
/// line "test NAME ... OUTCOME" (with " <S.SSSs>" when times are shown), in
/// the terse layout one character ('.' passed, 'F' failed, 'i' ignored, 'x'
/// failed as its expectations file expects) with
/// a progress count ending every full line; the long-running notice; after
/// the run the successes (with `show_output`), the failures and the time-limit
/// failures sections, and the summary line. A run in rounds (`--repeat`,
/// `--repeat-for`) says so in its heading, has a line for each round when
/// its last case ended (pretty layout), shows each failed case's output
/// once, of its first failing round, and before the summary a section
/// naming the rounds each case failed in and one giving, for each timed step
/// of each case, its median, 99th percentile and worst time over all rounds
/// and how many rounds used more than half of its fixed time; a run for a
/// time then says how many rounds ran. A run judged by an expectations file
/// says on a line before the summary how many cases failed as expected and
/// how many flaky cases passed and failed; a case's line says when it failed
/// as expected, or passed or failed against its file's line (see
/// judge_result). The summary counts every round, its `failed` what fails
/// the run. A run
/// cut short by a signal adds nothing after the cases it reported.
class TextReporter : public Reporter {
 public:
  /// Rounds a case's line in "failed in some rounds" lists at most; its
  /// count says how many there were.
  static constexpr std::size_t listed_rounds = 20;

  /// The rounds one case failed in: how many, and the `listed_rounds`
  /// smallest round numbers, in order.
  struct FailedRounds {
    std::string name;
    std::vector<std::size_t> listed;
    std::size_t count = 0;
  };

  /// The two layouts.
  enum class Layout { pretty, terse };

  /// Characters on a terse line before the progress count.
  static constexpr std::size_t terse_line_width = 88;

  /// Writes in `layout` to `console`'s stdout, colouring by its setting.
  TextReporter(Layout layout, Console& console, const ReportConfig& config);

  /// "NAME: test" per case, then the count line; in the terse layout the
  /// case lines alone (see text_listing).
  void list(const Selection& selection) override;
  void begin(const RunStart& start) override;
  void still_running(std::string_view name) override;
  void finished(const CaseResult& result) override;
  /// With rounds, the pretty layout's line for the round: "round R of N:
  /// ok. P passed; F failed", or FAILED and ": " with the failed names
  /// ("round R: ..." when rounds run for a time).
  void round_finished(const RoundEnd& round) override;
  std::optional<std::string> end(const RunEnd& run) override;

 private:
  // Keeps of `result` what the end shows: the counts, a case's first
  // result per section, the rounds it failed in, how its timed steps spread.
  // Bounded by the cases, not the rounds.
  void keep(const CaseResult& result);
  void keep_failed_round(const CaseResult& result);
  std::string pretty_line(const CaseResult& result) const;
  std::string terse_mark(const CaseResult& result);
  // "<S.SSSs>", yellow past the warning and red past the critical time.
  std::string time_note(const CaseResult& result) const;

  Layout layout_;
  Console& console_;
  ReportConfig config_;
  RunStart start_;
  std::size_t shown_ = 0;
  std::size_t rounds_run_ = 0;
  Tally counts_;
  std::vector<CaseResult> successes_;
  std::vector<CaseResult> failures_;
  std::vector<CaseResult> time_failures_;
  std::vector<FailedRounds> failed_rounds_;
  SpreadTable spreads_;
};

/// What the run says on the console's stderr, so that stdout stays the
/// report byte for byte: as each case finishes, the warnings a passing case
/// earns (one line per fixed time its tool used more than half of, see
/// near_miss, and one per process its end had to kill); when the run ends,
/// one line naming the homes kept for inspection, those of cases an
/// interrupt cut short included, where a log view that folds the report
/// would hide them ("note: 2 homes kept: PATH PATH").
class WarningReporter : public Reporter {
 public:
  explicit WarningReporter(Console& console) : console_(console) {}
  void finished(const CaseResult& result) override;
  std::optional<std::string> end(const RunEnd& run) override;

 private:
  Console& console_;
  std::vector<std::string> kept_homes_;
};

/// The warning for `margin` of the passing case `name` (in round `round`
/// when not 0): "warning: NAME passed, but its poll registered only after
/// 0.31 s of the 0.50 s settle time".
std::string margin_warning(std::string_view name, std::size_t round, const Margin& margin);

/// The `--logfile` report: one line per finished case, "ok NAME", "failed
/// NAME" or "ignored NAME", in the order they finished, written whole when
/// the run ends, like every report file.
class LogfileReporter : public Reporter {
 public:
  explicit LogfileReporter(ReportOutput output) : output_(std::move(output)) {}
  void finished(const CaseResult& result) override;
  std::optional<std::string> end(const RunEnd&) override { return output_.close(); }

 private:
  ReportOutput output_;
};

/// What `--list` prints for `selection`: "NAME: test" per case, then the
/// count line; in the terse layout the case lines alone.
std::string text_listing(const Selection& selection, TextReporter::Layout layout);

/// The line that says a case is still running after `threshold`.
std::string long_running_notice(std::string_view name, std::chrono::milliseconds threshold);

}  // namespace harness
