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
#include "harness/usage.hpp"

namespace harness {

namespace {

constexpr std::string_view threads_variable = "NATIVE_VESK_TEST_THREADS";
constexpr std::string_view case_timeout_variable = "NATIVE_VESK_CASE_TIMEOUT";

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
  void still_running(std::string_view name) override { reporter_.still_running(name); }

 private:
  Reporter& reporter_;
  Logfile& logfile_;
};

int run_selection(const Selection& selection, const Options& options, const IoContext& io) {
  const auto workers = worker_count(options, io);
  if (const auto* reason = std::get_if<std::string>(&workers)) return refuse(io, *reason);
  const auto limit = case_limit(options, io);
  if (const auto* reason = std::get_if<std::string>(&limit)) return refuse(io, *reason);
  Logfile logfile;
  if (options.logfile) {
    if (const auto reason = logfile.open(*options.logfile)) return refuse(io, *reason);
  }

  Console console(io.out, io.err, wants_color(options, io));
  const ConsoleRoute route(console);
  const auto reporter = make_reporter(report_format(options), console,
                                      {options.show_output, io.notice_after});
  Recorder recorder(*reporter, logfile);
  const RunSettings settings{std::get<unsigned>(workers),
                             options.no_capture ? CaptureMode::pass_through : CaptureMode::capture,
                             io.notice_after,
                             std::get<std::optional<std::chrono::seconds>>(limit),
                             io.take_signals};

  const auto started = std::chrono::steady_clock::now();
  reporter->begin(selection.cases.size());
  const auto results = run_plan(selection.cases, settings, console, recorder);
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
    io.out.flush();
    return exit_success;
  }
  const Selection selection = select_cases(table, options);
  if (options.list) {
    io.out << listing(selection, report_format(options));
    io.out.flush();
    return exit_success;
  }
  return run_selection(selection, options, io);
}

}  // namespace harness
