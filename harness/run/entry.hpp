#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "harness/case/case.hpp"
#include "harness/guardian/guardian_link.hpp"
#include "harness/run/explore_hook.hpp"
#include "harness/system/host.hpp"
#include "harness/run/run_config.hpp"
#include "process/environment.hpp"
#include "process/thread_start.hpp"

namespace harness {

/// Exit status when every selected case passed (or none was selected).
inline constexpr int exit_success = 0;
/// Exit status when a case failed or the command line was refused.
inline constexpr int exit_failure = 101;

/// For the suite's own tests, not for its users (`--help` does not name it):
/// the thread starts a run refuses, as a system out of threads would, by
/// site ("worker,signal-watch,output-reader"; see process::refusing_starter).
/// Read once, when the process starts the run.
inline constexpr std::string_view refuse_threads_variable = "NATIVE_VESK_TEST_REFUSE_THREADS";

/// What the harness needs of its process, so a test can run it in memory.
/// With the command line it is resolved once into the run's RunConfig.
struct IoContext {
  /// Standard output: the report, listings, help, uncaptured case output.
  std::ostream& out;
  /// Standard error: command-line errors and, with `--no-capture`, failure blocks.
  std::ostream& err;
  /// Reads an environment variable: NATIVE_VESK_TEST_THREADS,
  /// NATIVE_VESK_CASE_TIMEOUT, NATIVE_VESK_KEEP_HOMES,
  /// NATIVE_VESK_EXPECTATIONS, NO_COLOR, and with
  /// `-Z unstable-options` NATIVE_VESK_TEST_SHUFFLE,
  /// NATIVE_VESK_TEST_SHUFFLE_SEED and NATIVE_VESK_TEST_TIME_INTEGRATION
  /// (the names are in options.hpp; `--help` lists them). In a run it reads
  /// `environment`; a test gives its own to see what is asked.
  std::function<std::optional<std::string>(std::string_view)> env;
  /// Whether `out` is a terminal (for `--color auto`).
  bool out_is_terminal = false;
  /// How long a case runs before the long-running notice.
  std::chrono::milliseconds notice_after = default_notice_after;
  /// Whether a run takes SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows
  /// the console's control events; see SignalWatch): on one, no further case starts, the running
  /// cases are ended, the reports are written with those cases marked unfinished, a line on stderr
  /// names the signal and them, and the status is 128 + the signal's number. A write to a closed
  /// stdout counts as SIGPIPE. Only for a whole process, as it blocks those signals in every
  /// thread.
  bool take_signals = false;
  /// The path of the tool the cases run: named at the end of `--help`, and
  /// named in a warning before a run when it cannot be started. Empty: none.
  std::string_view tool = {};
  /// How the suite was started (its argv[0]), for the rerun line.
  std::string program = "native_vesk";
  /// Whether each case keeps a transcript of its tool runs (only a
  /// measurement of what recording costs turns it off).
  bool record_transcripts = true;
  /// The identity of the regular file stdout writes to (see
  /// regular_file_identity), so that no report file replaces it; empty when
  /// stdout is no regular file.
  std::string out_identity = {};
  /// The environment the tool's runs start from: in a run, the process's own
  /// as it was when the run began.
  process::Environment environment = {};
  /// What starts the run's threads and its cases': the system's own unless a
  /// test refuses some starts (see refuse_threads_variable).
  process::ThreadStarter threads = {};
  /// The descriptors a run writes its stdout and stderr through instead of
  /// `out` and `err` (each from a thread of its own that a stop request cuts
  /// short, see OutputWriter); -1: the streams, on the writing thread.
  int out_fd = -1;
  int err_fd = -1;
  /// Whether a terminal on `out` shows ANSI colour (for `--color auto`; a
  /// Windows console that refused virtual terminal processing does not).
  bool out_shows_color = true;
  /// Where the run records what it makes for its guardian; null: none.
  GuardianLink* guardian = nullptr;
  /// The expectations file the suite was built with (`VESK_EXPECTATIONS`),
  /// which `--expectations` and NATIVE_VESK_EXPECTATIONS override; empty:
  /// none.
  std::string_view expectations = {};
  /// What `--explore` runs instead of the cases; empty: the program has no
  /// exploration, and `--explore` is refused.
  Explorer explorer = {};
};

/// Runs the harness for `args` (the arguments after the program's path) on
/// `table` with `io`; returns the exit status.
int run_harness(std::span<const std::string> args, std::span<const CaseDesc> table,
                const IoContext& io);

/// The one warning line (with its newline) a run prints on stderr before its
/// report when the tool under test at `path` cannot be started for `reason`.
std::string tool_warning_line(std::string_view path, std::string_view reason);

/// The line (with its newline) that ends `--help`: the tool this suite checks.
std::string tool_help_line(std::string_view path);

}  // namespace harness
