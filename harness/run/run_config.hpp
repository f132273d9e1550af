#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "harness/case/result.hpp"
#include "harness/expect/expectations.hpp"
#include "process/environment.hpp"
#include "process/thread_start.hpp"

namespace harness {

class GuardianLink;

/// How long a case runs before the long-running notice, unless the program
/// that runs the harness says otherwise (IoContext::notice_after).
inline constexpr std::chrono::milliseconds default_notice_after = std::chrono::seconds(60);

/// The layout of the run report. `json` and `junit` are machine reports and
/// need `-Z unstable-options`.
enum class ReportFormat { pretty, terse, json, junit };

/// Whether `format` is a machine report, which owns stdout.
constexpr bool is_machine_format(ReportFormat format) {
  return format == ReportFormat::json || format == ReportFormat::junit;
}

/// How long a `--repeat-for` run starts rounds.
struct RoundsFor {
  std::chrono::seconds length;
  /// As written on the command line ("10m").
  std::string text;
};

/// What a failed case's report holds beyond its failure, and what is kept.
struct FailureSettings {
  /// How the rerun line names the suite: as it was started.
  std::string program = "native_vesk";
  /// Keep a failed case's directories (after its processes are ended); its
  /// transcript says where they are.
  bool keep_homes = false;
  /// Show control characters other than line feed and tab in the failure
  /// message as escapes (the report goes to a terminal).
  bool visible_controls = false;
};

/// What a report shows besides the outcomes.
struct ReportConfig {
  /// Add the output of passing cases.
  bool show_output = false;
  /// How long a case runs before it is reported as long-running (once); the
  /// run loop times the notice by it and the text report names it.
  std::chrono::milliseconds notice_after = default_notice_after;
  /// `--report-time` (or `--ensure-time`): show each case's run time.
  bool report_time = false;
  /// The thresholds a shown time is coloured by.
  TimeThresholds thresholds = default_time_thresholds;
};

/// A run as the command line and the environment variables `--help` names
/// resolved it (see resolve_run_config): made once before the run starts and
/// read, never changed, by the run loop, the case runner and the reports.
/// Each default stands here and nowhere else.
struct RunConfig {
  /// `--test-threads` (or its variable, else one per logical processor):
  /// worker threads; at least 1.
  unsigned test_threads = 1;
  /// `--no-capture`: a case's output is written through at once, not
  /// collected.
  bool no_capture = false;
  /// The absolute path of the tool the cases run, given to each in its
  /// context; empty when they run none.
  std::string tool_path;
  /// The environment the tool's runs start from: the suite's own.
  process::Environment tool_environment;
  /// Whether each case keeps a transcript of its tool runs (only a
  /// measurement of what recording costs turns it off).
  bool record_transcripts = true;
  /// `--fail-fast`: after the first failure no further case starts.
  bool fail_fast = false;
  /// `--ensure-time`: the thresholds a passing case must stay within; one
  /// that runs past the critical time fails as "time limit exceeded".
  std::optional<TimeThresholds> ensure_time;
  /// `--case-timeout` (or its variable): with a value, a case still running
  /// after it is ended and fails.
  std::optional<std::chrono::seconds> case_timeout;
  /// `--repeat N`: the plan runs N times over, in rounds.
  std::optional<std::size_t> repeat;
  /// `--repeat-for`: rounds start until this much time has passed since the
  /// run began, whatever `repeat` says; a round that started runs to its end.
  std::optional<RoundsFor> repeat_for;
  /// With a value, each round runs the plan in the order `round_seed` draws
  /// from this seed and the round's number.
  std::optional<std::uint64_t> shuffle_seed;
  /// The layout of the report on stdout.
  ReportFormat format = ReportFormat::pretty;
  /// Whether the text reports colour their outcome words.
  bool color = false;
  /// What starts the run's threads and its cases': the system's own, unless
  /// a test refuses some starts.
  process::ThreadStarter threads;
  /// How failed cases are reported and what is kept of them.
  FailureSettings failures;
  /// What the reports show besides the outcomes.
  ReportConfig report;
  /// Where each case records its groups and homes for the run's guardian
  /// (see guardian.hpp); null when the run has none.
  GuardianLink* guardian = nullptr;
  /// `--expectations` (or its variable, else the build's file): what each
  /// case is expected to do on this system; none without a file.
  std::optional<Expectations> expectations;

  /// How many rounds a `--repeat` run has; 1 without it.
  std::size_t rounds() const { return repeat.value_or(1); }
  /// Whether the run is in rounds (`--repeat` or `--repeat-for`), its
  /// results numbered by round.
  bool in_rounds() const { return repeat || repeat_for; }
};

}  // namespace harness
