/*
 * Turns a command line into one run of the case table and an exit status. `run` builds the real
 * process's `IoContext` and calls `run_harness`, which answers help and listing itself and hands
 * the rest to `run_selection`. That settles the settings, opens the files, then runs the plan with
 * the reporters attached. The helpers that read settings return a variant whose string is a reason
 * to refuse; `refuse` prints it and gives the failing status.
 */
#include "harness/entry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "harness/case_context.hpp"
#include "harness/console.hpp"
#include "harness/harness.hpp"
#include "harness/json_report.hpp"
#include "harness/junit_report.hpp"
#include "harness/options.hpp"
#include "harness/report.hpp"
#include "harness/run_loop.hpp"
#include "harness/select.hpp"
#include "harness/text_report.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

// Each line of `reason` is one error (several report files may fail).
int refuse(const IoContext& io, std::string_view reason) {
  // A reason "a\nb" prints two error lines. One without a line feed prints a single line, as `end`
  // is npos and substr takes all of it.
  while (true) {
    const auto end = reason.find('\n');
    io.err << "error: " << reason.substr(0, end) << '\n';
    if (end == std::string_view::npos) break;
    reason.remove_prefix(end + 1);
  }
  io.err.flush();
  return exit_failure;
}

// An explicit choice wins even over the terminal check. The automatic one needs a terminal and the
// variable unset or empty.
bool wants_color(const Options& options, const IoContext& io) {
  switch (options.color) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::automatic:
      break;
  }
  const auto no_color = io.env(no_color_variable);
  return io.out_is_terminal && (!no_color || no_color->empty());
}

// The option beats the environment, which beats the hardware's count. A variable that is set but
// unreadable refuses the run instead of falling through to the next source.
std::variant<unsigned, std::string> worker_count(const Options& options, const IoContext& io) {
  if (options.test_threads) return *options.test_threads;
  if (const auto value = io.env(threads_variable)) {
    if (const auto count = parse_thread_count(*value)) return *count;
    return std::string(threads_variable) + " must be a number > 0 (was " + *value + ")";
  }
  // The library may report 0 when the count is unknown, and a run needs at least one worker.
  return std::max(std::thread::hardware_concurrency(), 1U);
}

// The seed of a shuffled run, when the run is shuffled. The environment counts
// only behind the unstable switch, like the options it stands for.
std::variant<std::optional<std::uint64_t>, std::string> shuffle_seed(const Options& options,
                                                                     const IoContext& io) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.unstable_options) return std::nullopt;
  // A seed in the environment shuffles by itself. It is looked at before the clock, so asking for
  // a shuffle as well still repeats that seed's order.
  if (const auto value = io.env(seed_variable)) {
    if (const auto seed = parse_seed(*value)) return seed;
    return std::string(seed_variable) + " must be a number from 0 to 18446744073709551615 (was " +
           *value + ")";
  }
  if (options.shuffle || io.env(shuffle_variable)) return seed_from_clock();
  return std::nullopt;
}

// The variable is read only when times are reported or enforced, so a malformed value does not
// stop other runs.
std::variant<TimeThresholds, std::string> time_thresholds(const Options& options,
                                                          const IoContext& io) {
  if (!options.report_time && !options.ensure_time) return default_time_thresholds;
  const auto value = io.env(time_thresholds_variable);
  if (!value) return default_time_thresholds;
  if (const auto thresholds = parse_time_thresholds(*value)) return *thresholds;
  return std::string(time_thresholds_variable) +
         " must be WARN_MS,CRITICAL_MS with WARN_MS not above CRITICAL_MS (was " + *value + ")";
}

bool is_machine_format(ReportFormat format) {
  return format == ReportFormat::json || format == ReportFormat::junit;
}

// The command line's limit, else the environment's, which needs no switch.
std::variant<std::optional<std::chrono::seconds>, std::string> case_limit(const Options& options,
                                                                          const IoContext& io) {
  if (options.case_timeout) return options.case_timeout;
  const auto value = io.env(case_timeout_variable);
  if (!value) return std::nullopt;
  if (const auto limit = parse_case_timeout(*value)) return limit;
  return std::string(case_timeout_variable) + " must be a number of seconds > 0 (was " + *value +
         ")";
}

// The report files a run writes beside its stdout report, reserved before
// any case runs.
struct ReportFiles {
  std::unique_ptr<ReportFile> junit;
  std::unique_ptr<ReportFile> json;
};

// Stops at the first failure, so the JSON file is not tried when the JUnit one fails. On success a
// null pointer in `files` means that report was not asked for.
std::optional<std::string> reserve_files(const Options& options, ReportFiles& files) {
  if (options.junit_path) {
    if (auto reason = ReportFile::reserve(*options.junit_path, files.junit)) return reason;
  }
  if (options.json_path) {
    if (auto reason = ReportFile::reserve(*options.json_path, files.json)) return reason;
  }
  return std::nullopt;
}

// The pretty layout is built after the switch, so a reporter is returned whatever the format.
std::unique_ptr<Reporter> stdout_reporter(ReportFormat format, Console& console,
                                          const ReportConfig& config) {
  switch (format) {
    case ReportFormat::terse:
      return std::make_unique<TextReporter>(TextReporter::Layout::terse, console, config);
    case ReportFormat::json:
      return std::make_unique<JsonReporter>(ReportOutput(console), config);
    case ReportFormat::junit:
      return std::make_unique<JunitReporter>(ReportOutput(console), config);
    case ReportFormat::pretty:
      break;
  }
  return std::make_unique<TextReporter>(TextReporter::Layout::pretty, console, config);
}

// The cases still run and fail one by one; the warning only says why at once.
void warn_if_tool_cannot_start(const IoContext& io) {
  if (io.tool.empty()) return;
  if (const auto reason = tool_start_problem(std::string(io.tool))) {
    io.err << tool_warning_line(io.tool, *reason);
    io.err.flush();
  }
}

// Every refusal before the plan happens ahead of the first case. Plain values are checked before
// the log and report files are opened, so a bad thread count, for example, touches no file.
int run_selection(Selection selection, const Options& options, const IoContext& io) {
  const auto workers = worker_count(options, io);
  if (const auto* reason = std::get_if<std::string>(&workers)) return refuse(io, *reason);
  const auto seed = shuffle_seed(options, io);
  if (const auto* reason = std::get_if<std::string>(&seed)) return refuse(io, *reason);
  const auto thresholds = time_thresholds(options, io);
  if (const auto* reason = std::get_if<std::string>(&thresholds)) return refuse(io, *reason);
  const auto limit = case_limit(options, io);
  if (const auto* reason = std::get_if<std::string>(&limit)) return refuse(io, *reason);
  // Declared before `reporters`, so it is destroyed after them: the log reporter is constructed
  // from it.
  Logfile logfile;
  if (options.logfile) {
    if (const auto reason = logfile.open(*options.logfile)) return refuse(io, *reason);
  }
  ReportFiles files;
  if (const auto reason = reserve_files(options, files)) return refuse(io, *reason);

  const auto format = report_format(options);
  // Machine formats get no colour even when it is forced, since escape codes would end up inside
  // the JSON or XML.
  const bool color = wants_color(options, io) && !is_machine_format(format);
  Console console(io.out, io.err, color);
  // A machine report owns stdout, so what cases print uncaptured goes to stderr.
  Console case_side(is_machine_format(format) ? io.err : io.out, io.err, color);
  Console& case_console = is_machine_format(format) ? case_side : console;
  // Enforcing time limits also shows the times.
  const bool show_times = options.report_time || options.ensure_time;
  const ReportConfig config{options.show_output, io.notice_after, show_times,
                            std::get<TimeThresholds>(thresholds)};
  ReporterSet reporters;
  reporters.add(stdout_reporter(format, console, config));
  reporters.add(std::make_unique<WarningReporter>(console));
  if (options.logfile) reporters.add(std::make_unique<LogfileReporter>(logfile));
  if (files.junit) {
    reporters.add(std::make_unique<JunitReporter>(ReportOutput(std::move(files.junit)), config));
  }
  if (files.json) {
    reporters.add(std::make_unique<JsonReporter>(ReportOutput(std::move(files.json)), config));
  }
  RunSettings settings;
  settings.workers = std::get<unsigned>(workers);
  settings.capture = options.no_capture ? CaptureMode::pass_through : CaptureMode::capture;
  settings.tool_path = io.tool;
  settings.record_transcripts = io.record_transcripts;
  settings.notice_after = io.notice_after;
  settings.fail_fast = options.fail_fast;
  // The thresholds always go into the report's config, but they become a limit on cases only when
  // enforcement was asked for.
  if (options.ensure_time) settings.time_limit = std::get<TimeThresholds>(thresholds);
  settings.case_limit = std::get<std::optional<std::chrono::seconds>>(limit);
  settings.take_signals = io.take_signals;
  settings.failures.program = io.program;
  // Only the exact value "1" counts; "0", "true" or an unset variable leaves the choice to the
  // option.
  settings.failures.keep_homes = options.keep_homes || io.env(keep_homes_variable) == "1";
  settings.failures.visible_controls = io.out_is_terminal && !is_machine_format(format);
  const auto drawn = std::get<std::optional<std::uint64_t>>(seed);
  settings.shuffle_seed = drawn;
  // Without a repeat option the plan has one unnumbered round and the reporters are told 0. With a
  // repeat of 1 there is still one round, but it is numbered and the reporters are told 1.
  settings.rounds = options.repeat.value_or(1);
  settings.number_rounds = options.repeat.has_value();
  settings.show_passing_output = options.show_output;

  warn_if_tool_cannot_start(io);
  // Taken after the setup, so the reported duration leaves out opening the files and checking the
  // tool.
  const auto started = std::chrono::steady_clock::now();
  reporters.begin(
      {selection.cases.size(), selection.filtered_out, drawn, options.repeat.value_or(0)});
  const auto results = run_plan(selection.cases, settings, case_console, reporters);
  const auto unwritten =
      reporters.end({results, std::chrono::steady_clock::now() - started, {}, {}});
  // A report a pipeline asked for and does not get is a failed run.
  if (unwritten) return refuse(io, *unwritten);
  return tally(results).failed > 0 ? exit_failure : exit_success;
}

// The junit format lists as the pretty one: JUnit has no listing.
std::string listing(const Selection& selection, ReportFormat format) {
  if (format == ReportFormat::json) return json_listing(selection);
  return text_listing(selection, format == ReportFormat::terse ? TextReporter::Layout::terse
                                                               : TextReporter::Layout::pretty);
}

// The view need not end in a null character, so it is copied for getenv. A variable set to nothing
// gives an empty string, not nullopt; for `shuffle_seed` that still counts as a request to
// shuffle.
std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string system_reason(int error) { return std::strerror(error); }

}  // namespace

// Help wins over listing. Both return before `run_selection`, so a bad value in the environment
// does not stop them and no report file is reserved.
int run_harness(std::span<const std::string> args, std::span<const CaseDesc> table,
                const IoContext& io) {
  auto parsed = parse_options(args);
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) return refuse(io, error->reason);
  const auto& options = std::get<Options>(parsed);
  if (options.help) {
    io.out << usage_text();
    if (!io.tool.empty()) io.out << tool_help_line(io.tool);
    io.out.flush();
    return exit_success;
  }
  Selection selection = select_cases(table, options);
  if (options.list) {
    io.out << listing(selection, report_format(options));
    io.out.flush();
    return exit_success;
  }
  return run_selection(std::move(selection), options, io);
}

int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool,
        bool record_transcripts) {
  // Skips the program's name. With an argc of 0 both ends are `argv`, which gives an empty list
  // instead of a range that runs backwards.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Whatever a tool leaves behind is handed to this process, to be killed and
  // reaped when its case ends.
  process::become_subreaper();
  IoContext io{std::cout,
               std::cerr,
               process_env,
               ::isatty(STDOUT_FILENO) == 1,
               std::chrono::seconds(60),
               /*take_signals=*/true,
               tool};
  // A missing or empty name leaves `program` at the value `IoContext` gives it.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') io.program = argv[0];
  io.record_transcripts = record_transcripts;
  const int status = run_harness(args, table, io);
  // What no case's end could attribute to its case is still the run's.
  end_every_descendant();
  return status;
}

// Gives the reason the tool cannot be started, or nothing. The file's kind is checked before its
// permission because a directory with its execute bit set would pass `access`. `stat` follows
// symbolic links, so a link to an executable file is accepted.
std::optional<std::string> tool_start_problem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return system_reason(errno);
  // exec refuses anything but a regular file with EACCES, whatever its modes.
  if (!S_ISREG(status.st_mode)) return system_reason(EACCES) + " (not a regular file)";
  if (::access(path.c_str(), X_OK) != 0) return system_reason(errno);
  return std::nullopt;
}

// The line feed is included, so callers write the result as it is.
std::string tool_warning_line(std::string_view path, std::string_view reason) {
  std::string line = "warning: the tool under test cannot be started: ";
  line.append(path).append(": ").append(reason).append("\n");
  return line;
}

std::string tool_help_line(std::string_view path) {
  std::string line = "This suite checks the tool at ";
  line.append(path).append(" (fixed when it was built).\n");
  return line;
}

}  // namespace harness
