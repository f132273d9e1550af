#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "harness/report/report.hpp"
#include "harness/run/select.hpp"
#include "harness/run/step_spread.hpp"
#include "harness/text/text.hpp"

namespace harness {

/// `elapsed` in seconds as a JSON number (a '.' whatever the locale).
std::string json_seconds(std::chrono::duration<double> elapsed);

/// The JSON events of a run, one object per line with its keys in a fixed
/// order: the suite's "started" event, a "started" and a result event per
/// case, and the suite's result event at the end. A run cut short adds a
/// failed event for each unfinished case and names the cause in the suite's
/// event under "reason". Each case of the last round started whose turn
/// never came (a stop or `--fail-fast`) has a `"not_run"` event with its
/// "reason", and the suite's event counts them under "not_run". In a run in rounds (`--repeat`, `--repeat-for`)
/// every test event carries `"round": R`; the suite's events stay one pair,
/// counts summed, and its closing event carries under "spread" how each
/// timed step of each case spread over the rounds: `{ "name", "step",
/// "limit_name", "limit", "median", "p99", "worst", "rounds", "past_half" }`
/// (times in seconds). A run judged by an expectations file gives each
/// result event `"expected"` (pass, fail, flaky or skip), `"unexpected"`
/// (whether the result differs from it) and, when a line of the file
/// applies, `"expectation": "FILE:LINE"`; a failure expected is the event
/// "expected_failure" (with its "stdout"), an unexpected pass or a failure
/// without the line's text is "failed" with a "reason" naming the line, and
/// the suite's closing event carries `"expectations": { "file",
/// "failed_as_expected", "flaky_passed", "flaky_failed" }`.
class JsonReporter : public Reporter {
 public:
  /// Writes the events to `output`; `config` says what results carry.
  JsonReporter(ReportOutput output, const ReportConfig& config);

  /// The discovery events (see json_listing).
  void list(const Selection& selection) override;
  void begin(const RunStart& start) override;
  void started(std::string_view name, std::size_t round) override;
  void finished(const CaseResult& result) override;
  std::optional<std::string> end(const RunEnd& run) override;

 private:
  ReportOutput output_;
  ReportConfig config_;
  RunStart start_;
  SpreadTable spreads_;
};

/// What `--list` prints in the json format: the discovery events, a
/// "discovered" line per case with its position.
std::string json_listing(const Selection& selection);

}  // namespace harness
