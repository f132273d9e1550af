#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/report/console.hpp"
#include "harness/report/report_file.hpp"
#include "harness/case/result.hpp"
#include "harness/run/run_config.hpp"
#include "harness/system/stop_request.hpp"

namespace harness {

struct Selection;

/// How a run begins.
struct RunStart {
  /// The cases selected: to run, or to report as ignored.
  std::size_t count = 0;
  /// The cases of the table the selection left out.
  std::size_t filtered_out = 0;
  /// The seed of the order, when the run is shuffled.
  std::optional<std::uint64_t> shuffle_seed;
  /// The rounds of a `--repeat` run; 0 for a run without rounds or one in
  /// rounds for a time.
  std::size_t rounds = 0;
  /// The time a `--repeat-for` run starts rounds for, as written ("10m");
  /// empty otherwise.
  std::string rounds_for;
  /// The expectations file the cases are judged by, as given; empty: none.
  std::string expectations = {};

  /// Whether the run is in rounds (`--repeat` or `--repeat-for`).
  bool in_rounds() const { return rounds > 0 || !rounds_for.empty(); }
};

/// One round of a run ended (every run has at least one).
struct RoundEnd {
  /// The round's number, from 1.
  std::size_t round = 1;
  /// The rounds the run was to have; 0 when rounds run for a time.
  std::size_t rounds = 1;
  /// The cases reported finished in this round, in finish order.
  std::span<const CaseResult> results;
};

/// A case that was running when the run was cut short.
struct UnfinishedCase {
  std::string name;
  /// Its round (from 1) in a run in rounds; 0 otherwise.
  std::size_t round = 0;
  /// The homes kept of it for inspection (`--keep-homes`), as paths.
  std::vector<std::string> kept_homes = {};
};

/// How a run ends: whole, or cut short by a signal or a closed stdout.
/// Each report keeps what it needs of the results as they come (`finished`),
/// so that a run of many rounds holds no more than its reports show.
struct RunEnd {
  /// Every case reported finished, counted by outcome.
  Tally counts;
  /// From the run's start to its end.
  std::chrono::duration<double> elapsed{};
  /// Why the run was cut short, e.g. "interrupted by SIGINT"; empty when the
  /// run went to its end.
  std::string cut_by;
  /// The cases that were running when the run was cut short.
  std::vector<UnfinishedCase> unfinished;
  /// The cases of the last round started whose turn never came, because of
  /// `--fail-fast` or what cut the run short.
  std::vector<UnfinishedCase> not_started;
  /// Why they did not run ("not run: the run was interrupted by SIGINT").
  std::string not_run_reason;
};

/// Told of a run as it goes, one event at a time (never two at once), or of
/// the listing that stands in its place (`list`, the one event of a `--list`
/// run). A run: begin once, then `started`, `still_running` and `finished`
/// as the cases go, then `end` once, also when the run is cut short. In a
/// run in rounds, rounds overlap: events of a case of round R + 1 may come
/// before the last of round R, so an event names its round itself
/// (`started`, and a result's `round`); `round_finished` comes in round
/// order. A report is one such sink; a run feeds several alike (see
/// `ReporterSet`).
class Reporter {
 public:
  virtual ~Reporter() = default;
  /// Instead of a run (`--list`): the selected cases, as the report lists
  /// them.
  virtual void list(const Selection& selection) { (void)selection; }
  /// The run begins.
  virtual void begin(const RunStart& start) { (void)start; }
  /// A round starts: its first case is about to; its number, from 1.
  virtual void round_started(std::size_t round) { (void)round; }
  /// A case's turn came: it starts now (or is reported ignored next), in
  /// `round` (from 1; 0 in a run without rounds).
  virtual void started(std::string_view name, std::size_t round) {
    (void)name;
    (void)round;
  }
  /// A case has been running for the notice time and still is.
  virtual void still_running(std::string_view name) { (void)name; }
  /// A case finished (or was reported ignored without running).
  virtual void finished(const CaseResult& result) { (void)result; }
  /// A round ended: its last case finished, and every round before it had
  /// ended (none is told after the run was cut short by a signal; a round
  /// cut short by `fail_fast` ends with the cases that ran).
  virtual void round_finished(const RoundEnd& round) { (void)round; }
  /// The run ended. Returns why the report could not be written, if it
  /// could not.
  virtual std::optional<std::string> end(const RunEnd& run) {
    (void)run;
    return std::nullopt;
  }
};

/// Several reports fed by one run, each told every event in the order they
/// were added.
class ReporterSet : public Reporter {
 public:
  /// Adds `reporter` to those told.
  void add(std::unique_ptr<Reporter> reporter);

  void list(const Selection& selection) override;
  void begin(const RunStart& start) override;
  void round_started(std::size_t round) override;
  void started(std::string_view name, std::size_t round) override;
  void still_running(std::string_view name) override;
  void finished(const CaseResult& result) override;
  void round_finished(const RoundEnd& round) override;
  /// Ends every report; returns the reasons of those that could not be
  /// written, one per line.
  std::optional<std::string> end(const RunEnd& run) override;

 private:
  std::vector<std::unique_ptr<Reporter>> reporters_;
};

/// Where a machine report's text goes: the console's stdout at once, or a
/// report file written whole when the run ends (a streamed one given up
/// when `stop` is requested while its reader takes nothing).
class ReportOutput {
 public:
  /// Writes to the console's stdout as the text comes.
  explicit ReportOutput(Console& console);
  /// Keeps the text for `file`.
  explicit ReportOutput(std::unique_ptr<ReportFile> file, const StopRequest* stop = nullptr);

  /// Adds `text` to the report.
  void write(std::string_view text);
  /// Ends the report; gives why a file could not be written.
  std::optional<std::string> close();

 private:
  Console* console_ = nullptr;
  std::unique_ptr<ReportFile> file_;
  const StopRequest* stop_ = nullptr;
  std::string kept_;
};

}  // namespace harness
