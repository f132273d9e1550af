#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harness {

/// When the report is coloured.
enum class ColorChoice { automatic, always, never };

/// The layout of the run report.
enum class ReportFormat { pretty, terse };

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

  /// `-Z unstable-options`: the switch that unstable options need.
  bool unstable = false;
  /// `--case-timeout SECS` (unstable): a case still running after SECS
  /// seconds is ended and fails.
  std::optional<std::chrono::seconds> case_timeout;
};

/// Why a command line was refused (the text after "error: ").
struct CommandLineError {
  std::string reason;
};

/// Reads the arguments after the program's path. Options with a value take it
/// from the next argument or after "=". Refuses unknown, malformed, repeated
/// and unstable options.
std::variant<Options, CommandLineError> parse_options(std::span<const std::string> args);

/// The report layout the options ask for: `--format`, else terse with `-q`.
ReportFormat report_format(const Options& options);

/// A case time limit as written on the command line or in the environment:
/// a decimal number of seconds greater than zero.
std::optional<std::chrono::seconds> parse_case_timeout(std::string_view text);

/// A worker count as written on the command line or in the environment: a
/// decimal number greater than zero.
std::optional<unsigned> parse_thread_count(std::string_view text);

}  // namespace harness
