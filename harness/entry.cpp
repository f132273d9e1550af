#include "harness/entry.hpp"

#include <thread>
#include <variant>

#include "harness/capture.hpp"
#include "harness/console.hpp"
#include "harness/listing.hpp"
#include "harness/logfile.hpp"
#include "harness/options.hpp"
#include "harness/reporter.hpp"
#include "harness/run_loop.hpp"
#include "harness/select.hpp"
#include "harness/shuffle.hpp"
#include "harness/time_limit.hpp"
#include "harness/tool_check.hpp"
#include "harness/usage.hpp"

namespace harness {

namespace {

constexpr std::string_view threads_variable = "NATIVE_VESK_TEST_THREADS";
constexpr std::string_view shuffle_variable = "NATIVE_VESK_TEST_SHUFFLE";
constexpr std::string_view seed_variable = "NATIVE_VESK_TEST_SHUFFLE_SEED";
constexpr std::string_view case_timeout_variable = "NATIVE_VESK_CASE_TIMEOUT";
constexpr std::string_view keep_homes_variable = "NATIVE_VESK_KEEP_HOMES";

int refuse(const IoContext& io, std::string_view reason) {
  io.err << "error: " << reason << '\n';
  io.err.flush();
  return exit_failure;
}

bool wants_color(const Options& options, const IoContext& io) {
  switch (options.color) {
    case ColorChoice::always:
      return true;
    case ColorChoice::never:
      return false;
    case ColorChoice::automatic:
      break;
  }
  const auto no_color = io.env("NO_COLOR");
  return io.out_is_terminal && (!no_color || no_color->empty());
}

std::variant<unsigned, std::string> worker_count(const Options& options, const IoContext& io) {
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

// Sends every finished case to the report and the logfile alike.
class Recorder : public RunObserver {
 public:
  Recorder(Reporter& reporter, Logfile& logfile) : reporter_(reporter), logfile_(logfile) {}

  void finished(const CaseResult& result) override {
    reporter_.finished(result);
    logfile_.record(result);
  }
  void started(std::string_view name) override { reporter_.started(name); }
  void still_running(std::string_view name) override { reporter_.still_running(name); }

 private:
  Reporter& reporter_;
  Logfile& logfile_;
};

// The cases still run and fail one by one; the warning only says why at once.
void warn_if_tool_cannot_start(const IoContext& io) {
  if (io.tool.empty()) return;
  if (const auto reason = tool_start_problem(std::string(io.tool))) {
    io.err << tool_warning_line(io.tool, *reason);
    io.err.flush();
  }
}

int run_selection(Selection selection, const Options& options, const IoContext& io) {
  const auto workers = worker_count(options, io);
  if (const auto* reason = std::get_if<std::string>(&workers)) return refuse(io, *reason);
  const auto seed = shuffle_seed(options, io);
  if (const auto* reason = std::get_if<std::string>(&seed)) return refuse(io, *reason);
  const auto thresholds = time_thresholds(options, io);
  if (const auto* reason = std::get_if<std::string>(&thresholds)) return refuse(io, *reason);
  const auto limit = case_limit(options, io);
  if (const auto* reason = std::get_if<std::string>(&limit)) return refuse(io, *reason);
  Logfile logfile;
  if (options.logfile) {
    if (const auto reason = logfile.open(*options.logfile)) return refuse(io, *reason);
  }

  const auto format = report_format(options);
  const bool color = wants_color(options, io) && !is_machine_format(format);
  Console console(io.out, io.err, color);
  // A machine report owns stdout, so what cases print uncaptured goes to stderr.
  Console case_side(is_machine_format(format) ? io.err : io.out, io.err, color);
  Console& case_console = is_machine_format(format) ? case_side : console;
  const ConsoleRoute route(case_console);
  const bool show_times = options.report_time || options.ensure_time;
  const auto reporter =
      make_reporter(format, console,
                    {options.show_output, io.notice_after, show_times,
                     std::get<TimeThresholds>(thresholds)});
  Recorder recorder(*reporter, logfile);
  RunSettings settings;
  settings.workers = std::get<unsigned>(workers);
  settings.capture = options.no_capture ? CaptureMode::pass_through : CaptureMode::capture;
  settings.notice_after = io.notice_after;
  settings.fail_fast = options.fail_fast;
  if (options.ensure_time) settings.time_limit = std::get<TimeThresholds>(thresholds);
  settings.case_limit = std::get<std::optional<std::chrono::seconds>>(limit);
  settings.take_signals = io.take_signals;
  settings.failures.program = io.program;
  settings.failures.keep_homes = options.keep_homes || io.env(keep_homes_variable) == "1";
  settings.failures.visible_controls = io.out_is_terminal && !is_machine_format(format);
  const auto drawn = std::get<std::optional<std::uint64_t>>(seed);
  if (drawn) shuffle_cases(selection.cases, *drawn);

  warn_if_tool_cannot_start(io);
  const auto started = std::chrono::steady_clock::now();
  reporter->begin(selection.cases.size(), drawn);
  const auto results = run_plan(selection.cases, settings, case_console, recorder);
  reporter->end(results, selection.filtered_out, std::chrono::steady_clock::now() - started);
  return tally(results).failed > 0 ? exit_failure : exit_success;
}

}  // namespace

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

}  // namespace harness
