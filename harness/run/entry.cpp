#include "harness/run/entry.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "harness/case/case_context.hpp"
#include "harness/expect/judge.hpp"
#include "harness/expect/update.hpp"
#include "harness/report/console.hpp"
#include "harness/guardian/guardian.hpp"
#include "harness/harness.hpp"
#include "harness/system/host.hpp"
#include "harness/report/json_report.hpp"
#include "harness/report/junit_report.hpp"
#include "harness/run/entry_common.hpp"
#include "harness/run/expectation_files.hpp"
#include "harness/run/explore_run.hpp"
#include "harness/run/options.hpp"
#include "harness/report/report.hpp"
#include "harness/report/report_file.hpp"
#include "harness/run/run_loop.hpp"
#include "harness/run/select.hpp"
#include "harness/system/signal_watch.hpp"
#include "harness/system/stop_request.hpp"
#include "harness/text/text.hpp"
#include "harness/report/text_report.hpp"
#include "harness/system/write_all.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

std::variant<unsigned, std::string> test_threads_of(const Options& options, const IoContext& io) {
  if (options.test_threads) return *options.test_threads;
  if (const auto value = io.env(threads_variable)) {
    if (const auto count = parse_thread_count(*value)) return *count;
    return std::string(threads_variable) + " must be a number > 0 (was " + *value + ")";
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

// The seed of a shuffled run, when the run is shuffled. The environment counts
// only behind the unstable switch, like the options it stands for.
std::variant<std::optional<std::uint64_t>, std::string> shuffle_seed(const Options& options,
                                                                     const IoContext& io) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.unstable_options) return std::nullopt;
  if (const auto value = io.env(seed_variable)) {
    if (const auto seed = parse_seed(*value)) return seed;
    return std::string(seed_variable) + " must be a number from 0 to 18446744073709551615 (was " +
           *value + ")";
  }
  if (options.shuffle || io.env(shuffle_variable)) return seed_from_clock();
  return std::nullopt;
}

std::variant<TimeThresholds, std::string> time_thresholds(const Options& options,
                                                          const IoContext& io) {
  if (!options.report_time && !options.ensure_time) return default_time_thresholds;
  const auto value = io.env(time_thresholds_variable);
  if (!value) return default_time_thresholds;
  if (const auto thresholds = parse_time_thresholds(*value)) return *thresholds;
  return std::string(time_thresholds_variable) +
         " must be WARN_MS,CRITICAL_MS with WARN_MS not above CRITICAL_MS (was " + *value + ")";
}

// The command line's limit, else the environment's, which needs no switch.
std::variant<std::optional<std::chrono::seconds>, std::string> case_timeout_of(
    const Options& options, const IoContext& io) {
  if (options.case_timeout) return options.case_timeout;
  const auto value = io.env(case_timeout_variable);
  if (!value) return std::nullopt;
  if (const auto case_timeout = parse_case_timeout(*value)) return case_timeout;
  return std::string(case_timeout_variable) + " must be a number of seconds > 0 (was " + *value +
         ")";
}

// The report files a run writes beside its stdout report.
struct ReportFiles {
  std::unique_ptr<ReportFile> logfile;
  std::unique_ptr<ReportFile> junit;
  std::unique_ptr<ReportFile> json;
  std::unique_ptr<ReportFile> expectations;
};

// Each report path with the file it is opened into.
std::vector<std::pair<std::string, std::unique_ptr<ReportFile>*>> report_paths(
    const Options& options, ReportFiles& files) {
  std::vector<std::pair<std::string, std::unique_ptr<ReportFile>*>> paths;
  if (options.logfile) paths.emplace_back(*options.logfile, &files.logfile);
  if (options.junit_path) paths.emplace_back(*options.junit_path, &files.junit);
  if (options.json_path) paths.emplace_back(*options.json_path, &files.json);
  if (options.update_expectations) {
    paths.emplace_back(*options.update_expectations, &files.expectations);
  }
  return paths;
}

// Every report path resolved and checked together, before any file is
// opened, so that a refused run touches none; each reason on a line.
std::variant<std::vector<ReportTarget>, std::string> resolve_report_paths(const Options& options,
                                                                          const IoContext& io) {
  ReportFiles none;
  std::vector<ReportTarget> targets;
  std::string reasons;
  for (const auto& [path, file] : report_paths(options, none)) {
    auto target = resolve_report_path(path);
    if (auto* reason = std::get_if<std::string>(&target)) {
      reasons += (reasons.empty() ? "" : "\n") + *reason;
      continue;
    }
    targets.push_back(std::move(std::get<ReportTarget>(target)));
  }
  if (!reasons.empty()) return reasons;
  if (auto reason = check_distinct(targets, io.out_identity)) return *reason;
  return targets;
}

// Opens the checked targets; one that cannot be opened leaves nothing of the
// others (their temporary files go with them).
std::optional<std::string> open_report_files(const Options& options,
                                             const std::vector<ReportTarget>& targets,
                                             ReportFiles& files, GuardianLink* guardian) {
  std::size_t index = 0;
  for (const auto& [path, file] : report_paths(options, files)) {
    auto opened = ReportFile::open(targets[index++], guardian);
    if (auto* reason = std::get_if<std::string>(&opened)) {
      files = ReportFiles{};
      return *reason;
    }
    *file = std::move(std::get<std::unique_ptr<ReportFile>>(opened));
  }
  return std::nullopt;
}

// A writer for the process's own descriptor when the run has one, else for
// the stream (a test's in-memory run).
std::unique_ptr<OutputWriter> output_writer(int fd, std::ostream& stream, const StopRequest& stop,
                                            OutputWriter::FailureHandler on_failure) {
  if (fd >= 0) return std::make_unique<OutputWriter>(fd, &stop, std::move(on_failure));
  return std::make_unique<OutputWriter>(stream, std::move(on_failure));
}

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
void warn_if_tool_cannot_start(const IoContext& io, Console& console) {
  if (io.tool.empty()) return;
  if (const auto reason = tool_start_problem(std::string(io.tool))) {
    console.err(tool_warning_line(io.tool, *reason));
  }
}

// A case of a run in rounds is named with its round: rounds overlap, so
// one case may be unfinished in two.
std::string interrupt_line(int signal, const std::vector<UnfinishedCase>& unfinished) {
  std::string line =
      "error: test run interrupted by " + signal_name(signal) + "; cases that did not finish: ";
  if (unfinished.empty()) line += "none";
  for (std::size_t index = 0; index < unfinished.size(); ++index) {
    if (index > 0) line += ", ";
    line += unfinished[index].name;
    if (unfinished[index].round > 0) {
      line += " (round " + std::to_string(unfinished[index].round) + ")";
    }
  }
  return line + "\n";
}

std::string stdout_failure_line(int error) {
  return "error: cannot write the report to stdout: " + write_failure_reason(error) + '\n';
}

// What the run came to, for its exit status and its last lines on stderr,
// which are written to `console` after the report on stdout has ended.
int verdict(const RunOutcome& outcome, const StopRequest& stop, const OutputWriter& out,
            const std::optional<std::string>& unwritten, Console& console) {
  std::string lines;
  if (const auto failure = stop.failure()) lines += "error: " + *failure + '\n';
  const auto signal = stop.signal();
  const auto out_failure = out.failure();
  // A closed stdout that ended the run is its SIGPIPE, not a write error.
  if (out_failure && !(signal == stop_broken_pipe && *out_failure == EPIPE)) {
    lines += stdout_failure_line(*out_failure);
  }
  if (out.cut_short()) lines += stdout_failure_line(write_given_up);
  if (unwritten) {
    std::string_view rest = *unwritten;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      lines += "error: " + std::string(rest.substr(0, end)) + '\n';
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  if (signal) lines += interrupt_line(*signal, outcome.unfinished);
  // After a stop, a stderr that takes nothing (often the same stalled pipe
  // as stdout) loses these lines rather than hold the run.
  if (!lines.empty()) console.err(lines);
  if (signal) return 128 + *signal;
  if (!lines.empty()) return exit_failure;
  return outcome.counts.failed > 0 ? exit_failure : exit_success;
}

// The one place the command line and the environment become the run's
// configuration; each value is read from here on, never copied apart.
std::variant<RunConfig, std::string> resolve_run_config(const Options& options,
                                                        const IoContext& io) {
  const auto test_threads = test_threads_of(options, io);
  if (const auto* reason = std::get_if<std::string>(&test_threads)) return *reason;
  const auto seed = shuffle_seed(options, io);
  if (const auto* reason = std::get_if<std::string>(&seed)) return *reason;
  const auto thresholds = time_thresholds(options, io);
  if (const auto* reason = std::get_if<std::string>(&thresholds)) return *reason;
  const auto case_timeout = case_timeout_of(options, io);
  if (const auto* reason = std::get_if<std::string>(&case_timeout)) return *reason;

  RunConfig config;
  config.test_threads = std::get<unsigned>(test_threads);
  config.no_capture = options.no_capture;
  config.tool_path = io.tool;
  config.tool_environment = io.environment;
  config.record_transcripts = io.record_transcripts;
  config.fail_fast = options.fail_fast;
  if (options.ensure_time) config.ensure_time = std::get<TimeThresholds>(thresholds);
  config.case_timeout = std::get<std::optional<std::chrono::seconds>>(case_timeout);
  config.repeat = options.repeat;
  config.repeat_for = options.repeat_for;
  config.shuffle_seed = std::get<std::optional<std::uint64_t>>(seed);
  config.format = report_format(options);
  config.color = wants_color(options, io) && !is_machine_format(config.format);
  config.threads = io.threads;
  config.failures.program = io.program;
  config.failures.keep_homes = options.keep_homes || io.env(keep_homes_variable) == "1";
  config.failures.visible_controls = io.out_is_terminal && !is_machine_format(config.format);
  config.report.show_output = options.show_output;
  config.report.notice_after = io.notice_after;
  config.report.report_time = options.report_time || options.ensure_time;
  config.report.thresholds = std::get<TimeThresholds>(thresholds);
  config.guardian = io.guardian;
  return config;
}

int run_selection(Selection selection, std::span<const CaseDesc> table, const Options& options,
                  const IoContext& io) {
  auto resolved = resolve_run_config(options, io);
  if (const auto* reason = std::get_if<std::string>(&resolved)) return refuse(io, *reason);
  auto expectation_files = read_expectation_files(options, io, table);
  if (const auto* reason = std::get_if<std::string>(&expectation_files)) return refuse(io, *reason);
  auto& expectations = std::get<ExpectationFiles>(expectation_files);
  std::get<RunConfig>(resolved).expectations = std::move(expectations.in_use);
  const RunConfig& config = std::get<RunConfig>(resolved);
  if (config.expectations) skip_expected(selection, *config.expectations, this_platform());
  const auto targets = resolve_report_paths(options, io);
  if (const auto* reason = std::get_if<std::string>(&targets)) return refuse(io, *reason);

  // From before the first report file is opened until the last is in place.
  StopRequest stop;
  std::optional<SignalWatch> signals;
  if (io.take_signals) {
    try {
      signals.emplace(stop, config.threads);
    } catch (const std::system_error& error) {
      // No file is open yet and no case ran: the run is refused whole.
      return refuse(io, error.what());
    }
  }
  const bool closed_stdout_stops = signals && signals->takes(stop_broken_pipe);
  ReportFiles files;
  if (config.failures.keep_homes && io.guardian != nullptr) io.guardian->keep_homes();
  if (const auto reason = open_report_files(
          options, std::get<std::vector<ReportTarget>>(targets), files, io.guardian)) {
    return refuse(io, *reason);
  }

  const bool machine = is_machine_format(config.format);
  // Each written by a thread of its own; both end before the run does.
  const auto out = output_writer(io.out_fd, io.out, stop, [&stop, closed_stdout_stops](int error) {
    if (error == EPIPE && closed_stdout_stops) stop.request(stop_broken_pipe);
  });
  const auto err = output_writer(io.err_fd, io.err, stop, {});
  Console console(*out, *err, config.color);
  // A machine report owns stdout, so what cases print uncaptured goes to stderr.
  Console case_side(machine ? *err : *out, *err, config.color);
  Console& case_console = machine ? case_side : console;
  ReporterSet reporters;
  reporters.add(stdout_reporter(config.format, console, config.report));
  reporters.add(std::make_unique<WarningReporter>(console));
  if (files.logfile) {
    reporters.add(std::make_unique<LogfileReporter>(ReportOutput(std::move(files.logfile), &stop)));
  }
  if (files.junit) {
    reporters.add(
        std::make_unique<JunitReporter>(ReportOutput(std::move(files.junit), &stop), config.report));
  }
  if (files.json) {
    reporters.add(
        std::make_unique<JsonReporter>(ReportOutput(std::move(files.json), &stop), config.report));
  }
  if (files.expectations) {
    reporters.add(std::make_unique<ExpectationUpdate>(
        std::move(*expectations.update_base), this_platform(),
        ReportOutput(std::move(files.expectations), &stop), console));
  }

  warn_if_tool_cannot_start(io, console);
  const auto started = std::chrono::steady_clock::now();
  reporters.begin({selection.cases.size(), selection.filtered_out, config.shuffle_seed,
                   config.repeat.value_or(0),
                   config.repeat_for ? config.repeat_for->text : std::string(),
                   config.expectations ? config.expectations->file : std::string()});
  auto outcome = run_plan(selection.cases, config, &stop, case_console, reporters);
  if (outcome.failure) stop.fail(*outcome.failure);
  RunEnd end{outcome.counts, std::chrono::steady_clock::now() - started, {}, outcome.unfinished,
             outcome.not_started, {}};
  if (outcome.cut_short) {
    end.cut_by = stop.signal() ? "interrupted by " + signal_name(*stop.signal())
                               : stop.failure().value_or("stopped");
  }
  end.not_run_reason = end.cut_by.empty() ? "not run: --fail-fast stopped the run after a failure"
                                          : "not run: the run was " + end.cut_by;
  // A report a pipeline asked for and does not get is a failed run.
  const auto unwritten = reporters.end(end);
  // The signal watch stays until the last line is out: a stop ends a write
  // that waits for its reader.
  out->finish();
  int status = verdict(outcome, stop, *out, unwritten, console);
  err->finish();
  if (signals) {
    if (auto problem = signals->stop()) {
      io.err << "error: " << *problem << '\n';
      io.err.flush();
      if (!stop.signal()) status = exit_failure;
    }
  }
  return status;
}

// The listing goes to the report the run would write on stdout; nothing of
// the environment counts, as no case runs.
int list_cases(const Selection& selection, const Options& options, const IoContext& io) {
  Console console(io.out, io.err, /*color=*/false);
  stdout_reporter(report_format(options), console, ReportConfig{})->list(selection);
  if (const auto error = console.out_failure()) {
    io.err << stdout_failure_line(*error);
    io.err.flush();
    return exit_failure;
  }
  return exit_success;
}

// The help, the whole of what the run prints.
int print(const IoContext& io, std::string_view text) {
  clear_write_error();
  io.out << text;
  io.out.flush();
  if (io.out) return exit_success;
  const int error = write_error();
  io.err << stdout_failure_line(error);
  io.err.flush();
  return exit_failure;
}

// From any thread, past the run's own writers: stdio locks each call.
void guardian_notice(std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0) {
    // stderr refused the warning: there is nowhere left to say so.
  }
}

std::string no_guardian_line(std::string_view problem) {
  return "warning: the run's guardian could not be started (" + std::string(problem) +
         "): what the run leaves if the suite is killed stays behind\n";
}

int flush_stdout() {
  clear_write_error();
  std::cout.flush();
  if (!std::cout) return write_error();
  if (std::fflush(stdout) != 0) return write_error();
  return close_stdout_copy();
}

}  // namespace

int run_harness(std::span<const std::string> args, std::span<const CaseDesc> table,
                const IoContext& io) {
  auto parsed = parse_options(args);
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) return refuse(io, error->reason);
  const auto& options = std::get<Options>(parsed);
  if (options.help) {
    std::string text = usage_text();
    if (!io.tool.empty()) text += tool_help_line(io.tool);
    return print(io, text);
  }
  if (options.explore) return run_exploration(options, io);
  Selection selection = select_cases(table, options);
  if (options.list) return list_cases(selection, options, io);
  return run_selection(std::move(selection), table, options, io);
}

namespace {

// The run with stdout made ready for it; the console is given back before
// the process ends, by a signal's status too.
int run_with_stdout(const std::vector<std::string>& args, std::span<const CaseDesc> table,
                    IoContext& io) {
  ReportStdout out;
  if (const auto problem = out.setup_problem()) std::cerr << "warning: " << *problem << '\n';
  io.out_is_terminal = out.is_terminal();
  io.out_shows_color = out.shows_color();
  io.out_identity = out.file_identity();
  int status = run_harness(args, table, io);
  // What no case's end could attribute to its case is still the run's.
  for (const std::string& trouble : end_every_descendant()) {
    std::cerr << "warning: " << comment_text(trouble) << '\n';
  }
  std::cerr.flush();
  // A write the stream held back, or one the file system only refuses when
  // a descriptor of the file is closed (a network file system), is a report
  // that was not written. A copy is closed, so the caller keeps its stdout.
  if (const int error = flush_stdout(); error != 0 && status == exit_success) {
    std::cerr << stdout_failure_line(error) << std::flush;
    status = exit_failure;
  }
  if (const auto problem = out.restore())
    std::cerr << "warning: " << *problem << '\n' << std::flush;
  return status;
}

}  // namespace

int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool,
        bool record_transcripts) {
  return run(argc, argv, table, tool, record_transcripts, start_guardian);
}

int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool,
        bool record_transcripts, const GuardianStarter& start, std::string_view expectations,
        const Explorer& explorer) {
  if (is_guardian_call(argc, argv)) return guardian_main();
  // Before any process starts: what it starts inherits it.
  process::keep_errors_off_screen();
  process::close_inherited_on_exec();
  const std::vector<std::string> words = command_line_words(argc, argv);
  const std::vector<std::string> args(words.begin() + (words.empty() ? 0 : 1), words.end());
  // The one reading of the suite's own environment: the harness's settings
  // and every tool run start from this copy.
  const process::Environment environment(own_environment());
  // Before any thread, and before this process becomes a subreaper, which
  // would make the guardian one of the descendants the run's end kills.
  const GuardianStart guardian = start(environment, guardian_notice);
  // Whatever a tool leaves behind is handed to this process, to be killed and
  // reaped when its case ends.
  process::become_subreaper();
  if (const auto limit = process::group_limit()) std::cerr << "warning: " << *limit << '\n';
  if (!guardian.problem.empty()) std::cerr << no_guardian_line(guardian.problem) << std::flush;
  // A report past the file size limit is a failed write, as on a full disk.
  if (const auto problem = ignore_file_size_signal()) {
    std::cerr << "warning: cannot ignore the file size limit's signal: " << *problem << '\n';
  }
  IoContext io{std::cout, std::cerr,
               [&environment](std::string_view name) -> std::optional<std::string> {
                 if (const auto value = environment.find(name)) return std::string(*value);
                 return std::nullopt;
               }};
  io.environment = environment;
  io.notice_after = default_notice_after;
  io.take_signals = true;
  const StandardDescriptors descriptors = standard_descriptors();
  io.out_fd = descriptors.out;
  io.err_fd = descriptors.err;
  io.tool = tool;
  io.expectations = expectations;
  io.explorer = explorer;
  if (!words.empty() && !words.front().empty()) io.program = words.front();
  io.record_transcripts = record_transcripts;
  io.guardian = guardian.link.get();
  if (const auto refused = environment.find(refuse_threads_variable)) {
    const auto starter = process::refusing_starter(*refused);
    if (!starter) {
      guardian.link->finish(process::end_bound);
      return refuse(io, std::string(refuse_threads_variable) + " names no thread site (was " +
                            std::string(*refused) + ")");
    }
    io.threads = *starter;
  }
  const int status = run_with_stdout(args, table, io);
  guardian.link->finish(process::end_bound);
  if (status > 128) end_by_signal(status - 128);
  return status;
}

std::string tool_warning_line(std::string_view path, std::string_view reason) {
  std::string line = "warning: the tool under test cannot be started: ";
  line.append(comment_text(path)).append(": ").append(comment_text(reason)).append("\n");
  return line;
}

std::string tool_help_line(std::string_view path) {
  std::string line = "This suite checks the tool at ";
  line.append(path).append(" (fixed when it was built).\n");
  return line;
}

}  // namespace harness
