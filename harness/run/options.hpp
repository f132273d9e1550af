#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/case/result.hpp"
#include "harness/run/run_config.hpp"

namespace harness {

/// When the report is coloured.
enum class ColorChoice { automatic, always, never };

/// What the command line asks of the harness.
struct Options {
  /// Filter words: a case is selected when its name contains one (or, with
  /// `exact`, equals one). None selects every case.
  std::vector<std::string> filters;
  /// `--skip` filters: a case whose name contains one (equals, with `exact`)
  /// is left out.
  std::vector<std::string> skips;
  /// `--exact`: filters and skips match whole names only.
  bool exact = false;
  /// `--ignored`: only ignored cases, run as normal ones.
  bool ignored_only = false;
  /// `--include-ignored`: ignored cases run as well.
  bool include_ignored = false;
  /// `--test` / `--bench`: which kinds of case run (the suite has no benchmarks).
  bool tests = false;
  bool benches = false;
  /// `--list`: print the selected cases instead of running them.
  bool list = false;
  /// `-h` / `--help`: print the usage text instead of running.
  bool help = false;
  /// `--logfile`: where to write one line per finished case.
  std::optional<std::string> logfile;
  /// `--no-capture`: case output is written through at once.
  bool no_capture = false;
  /// `--show-output`: also show the output of passing cases.
  bool show_output = false;
  /// `--test-threads`: number of worker threads.
  std::optional<unsigned> test_threads;
  /// `-q` / `--quiet`: the terse report unless `format` says otherwise.
  bool quiet = false;
  /// `--color`: when outcome words are coloured.
  ColorChoice color = ColorChoice::automatic;
  /// `--format`, when given.
  std::optional<ReportFormat> format;

  // Unstable options: accepted only together with `unstable_options`.

  /// `-Z unstable-options`: the switch that lets the options below be given.
  bool unstable_options = false;
  /// `--fail-fast`: no case starts after the first failure.
  bool fail_fast = false;
  /// `--shuffle`: cases start in an order drawn from a seed.
  bool shuffle = false;
  /// `--shuffle-seed`: the seed of the shuffled order (implies shuffling).
  std::optional<std::uint64_t> shuffle_seed;
  /// `--report-time`: reports show how long each case ran.
  bool report_time = false;
  /// `--ensure-time`: a case that runs past its critical time fails.
  bool ensure_time = false;
  /// `--exclude-should-panic`: leave out cases that expect a failure (the
  /// suite has none, so it changes nothing).
  bool exclude_should_panic = false;
  /// `--case-timeout SECS`: a case still running after SECS seconds is
  /// ended and fails.
  std::optional<std::chrono::seconds> case_timeout;
  /// `--repeat N`: the selection runs N times over, in rounds.
  std::optional<std::size_t> repeat;
  /// `--repeat-for DURATION`: rounds start until the time has passed.
  std::optional<RoundsFor> repeat_for;
  /// `--keep-homes`: a failed case's directories are kept, not removed.
  bool keep_homes = false;
  /// `--junit-path PATH`: where to write the JUnit report as well.
  std::optional<std::string> junit_path;
  /// `--json-path PATH`: where to write the JSON events as well.
  std::optional<std::string> json_path;
  /// `--expectations FILE`: the expected outcomes each case is judged by.
  std::optional<std::string> expectations;
  /// `--update-expectations FILE`: where to write the expected outcomes the
  /// run's results call for.
  std::optional<std::string> update_expectations;
  /// `--explore`: generated sequences instead of the case table.
  bool explore = false;
  /// `--explore-seed SEED`: the seed the sequences are drawn from.
  std::optional<std::uint64_t> explore_seed;
};

/// Why a command line was refused (the text after "error: ").
struct CommandLineError {
  std::string reason;
};

/// Reads the arguments after the program's path. Options with a value take it
/// from the next argument or after "=" (`-Z` also joined: `-Zunstable-options`).
/// Refuses unknown, malformed and repeated options, and unstable options
/// (or formats) given without `-Z unstable-options`.
std::variant<Options, CommandLineError> parse_options(std::span<const std::string> args);

/// The report layout the options ask for: `--format`, else terse with `-q`.
ReportFormat report_format(const Options& options);

/// What `-h` / `--help` prints: how to call the suite, every option the
/// parser accepts and every environment variable the harness reads, made
/// from the same tables the parser and the harness use.
std::string usage_text();

/// The worker count, as `--test-threads`.
inline constexpr std::string_view threads_variable = "NATIVE_VESK_TEST_THREADS";
/// The case time limit in seconds, as `--case-timeout`, without the switch.
inline constexpr std::string_view case_timeout_variable = "NATIVE_VESK_CASE_TIMEOUT";
/// "1" keeps failed cases' homes, as `--keep-homes`, without the switch.
inline constexpr std::string_view keep_homes_variable = "NATIVE_VESK_KEEP_HOMES";
/// The expectations file, as `--expectations`, without the switch; set and
/// empty: none, not even the build's.
inline constexpr std::string_view expectations_variable = "NATIVE_VESK_EXPECTATIONS";
/// With `--explore`: seconds a poll that owes messages may take to end
/// before it is a finding (a decimal number > 0).
inline constexpr std::string_view explore_poll_limit_variable = "NATIVE_VESK_EXPLORE_POLL_LIMIT";
/// Set and not empty: no colour under `--color auto`.
inline constexpr std::string_view no_color_variable = "NO_COLOR";
/// Any value: shuffle, as `--shuffle` (with the switch only).
inline constexpr std::string_view shuffle_variable = "NATIVE_VESK_TEST_SHUFFLE";
/// The seed, as `--shuffle-seed` (with the switch only).
inline constexpr std::string_view seed_variable = "NATIVE_VESK_TEST_SHUFFLE_SEED";
/// "WARN_MS,CRITICAL_MS": the time thresholds of `--report-time` and
/// `--ensure-time`.
inline constexpr std::string_view time_thresholds_variable = "NATIVE_VESK_TEST_TIME_INTEGRATION";

/// Reads "WARN_MS,CRITICAL_MS": two decimal millisecond counts, the warning
/// not above the critical time. Nothing when malformed.
std::optional<TimeThresholds> parse_time_thresholds(std::string_view text);

/// A case time limit as written on the command line or in the environment:
/// a decimal number of seconds greater than zero.
std::optional<std::chrono::seconds> parse_case_timeout(std::string_view text);

/// The most rounds `--repeat` accepts.
inline constexpr std::size_t max_rounds = 100000;

/// A round count as written after `--repeat`: a decimal number from 1 to
/// `max_rounds`.
std::optional<std::size_t> parse_round_count(std::string_view text);

/// The longest time `--repeat-for` accepts: 1000 hours.
inline constexpr std::chrono::hours longest_rounds_for{1000};

/// A duration as written after `--repeat-for`: a decimal number greater than
/// zero followed by `s`, `m` or `h` ("90s", "10m", "2h"), at most
/// `longest_rounds_for`.
std::optional<RoundsFor> parse_rounds_for(std::string_view text);

/// A worker count as written on the command line or in the environment: a
/// decimal number greater than zero.
std::optional<unsigned> parse_thread_count(std::string_view text);

/// A shuffle seed as written on the command line or in the environment: a
/// decimal number that fits 64 bits unsigned.
std::optional<std::uint64_t> parse_seed(std::string_view text);

}  // namespace harness
