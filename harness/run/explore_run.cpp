/*
 * Turns a parsed command line into one exploration and its exit status. Options meant for a run of
 * the cases and an unusable poll limit are refused first, before any signal watch exists. The
 * request is then filled from the options and the IoContext, and the explorer runs on it in this
 * call. The StopRequest links the signal watch and the explorer, and is read once the explorer has
 * returned.
 */
#include "harness/run/explore_run.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "harness/harness.hpp"
#include "harness/run/entry_common.hpp"
#include "harness/run/explore_hook.hpp"
#include "harness/run/select.hpp"
#include "harness/system/signal_watch.hpp"
#include "harness/system/stop_request.hpp"

namespace harness {

namespace {

// The options that belong to a run of the cases, which an exploration does
// not make; the first one given, if any.
std::optional<std::string> case_run_option(const Options& options) {
  if (!options.filters.empty()) return "filter words";
  // The order of the rows decides which option the refusal names when several were given; filter
  // words come before all of them.
  const std::pair<bool, std::string_view> refused[] = {
      {!options.skips.empty(), "--skip"},
      {options.list, "--list"},
      {options.fail_fast, "--fail-fast"},
      {options.shuffle || options.shuffle_seed.has_value(), "--shuffle"},
      {options.expectations.has_value(), "--expectations"},
      {options.update_expectations.has_value(), "--update-expectations"},
      {options.junit_path.has_value(), "--junit-path"},
      {options.json_path.has_value(), "--json-path"},
      {options.logfile.has_value(), "--logfile"},
  };
  for (const auto& [given, name] : refused) {
    if (!given) continue;
    std::string quoted = "`";
    quoted.append(name).push_back('`');
    return quoted;
  }
  return std::nullopt;
}

}  // namespace

int run_exploration(const Options& options, const IoContext& io) {
  if (const auto option = case_run_option(options)) {
    return refuse(io, "`--explore` runs no case and takes no " + *option);
  }
  ExploreRequest request;
  // An unset variable leaves `poll_limit` empty. A set but empty one is refused, since empty text
  // does not parse as a number.
  if (const auto value = io.env(explore_poll_limit_variable)) {
    request.poll_limit = parse_case_timeout(*value);
    if (!request.poll_limit) {
      return refuse(io, std::string(explore_poll_limit_variable) +
                            " must be a number of seconds > 0 (was " + *value + ")");
    }
  }
  if (!io.explorer) return refuse(io, "this program has no exploration for `--explore`");
  request.seed = options.explore_seed.value_or(seed_from_clock());
  request.sequences = options.repeat;
  request.duration = options.repeat_for;
  request.format = report_format(options);
  // A machine format stays unpainted even with `--color always`, as colour codes would spoil the
  // JSON or XML.
  request.color = wants_color(options, io) && !is_machine_format(request.format);
  request.program = io.program;
  request.tool = std::string(io.tool);
  request.environment = io.environment;
  request.threads = io.threads;
  request.guardian = io.guardian;
  // As for a run of the cases: a signal or a closed stdout ends the running
  // sequence's processes, and the suite then ends by that signal.
  StopRequest stop;
  // Declared after `stop`, so it is destroyed first and the watch does not outlive the object it
  // was given.
  std::optional<SignalWatch> signals;
  if (io.take_signals) {
    try {
      signals.emplace(stop, io.threads);
    } catch (const std::system_error& error) {
      return refuse(io, error.what());
    }
  }
  request.stop = &stop;
  const int status = io.explorer(request, io.out, io.err);
  // A recorded failure outranks both a signal and the status the explorer returned.
  if (const auto failure = stop.failure()) {
    io.err << "error: " << *failure << '\n';
    io.err.flush();
    return exit_failure;
  }
  if (const auto signal = stop.signal()) {
    io.err << "error: exploration interrupted by " << signal_name(*signal) << '\n';
    io.err.flush();
    // The shell's convention for death by a signal: SIGINT, 2, gives 130.
    return 128 + *signal;
  }
  return status;
}

}  // namespace harness
