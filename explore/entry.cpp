/*
 * Runs an exploration from a parsed request and turns its result into output and an exit code. The
 * request becomes settings for explore_tool, which calls back after a sequence so that progress
 * can be shown; the final report follows in the requested format. Text formats print a head and
 * progress as they go, machine formats the report alone. A failed write to stdout overrides the
 * result.
 */
#include "explore/entry.hpp"

#include <chrono>
#include <string>

#include "explore/explorer.hpp"
#include "explore/report.hpp"
#include "harness/run/entry.hpp"

namespace explore {

// The exploration's runs rest on the POSIX transcript and the faulty tool's
// shell; on Windows it refuses for now.
#ifndef _WIN32
namespace {

ExploreSettings settings_of(const harness::ExploreRequest& request) {
  ExploreSettings settings;
  settings.seed = request.seed;
  settings.sequences = request.sequences;
  if (request.duration) settings.duration = request.duration->length;
  // The defaults apply only when neither bound is given, and then both at once. A request with
  // just a count keeps its duration as ExploreSettings sets it, and the other way round.
  if (!request.sequences && !request.duration) {
    settings.sequences = default_sequences;
    settings.duration = default_duration;
  }
  settings.execution.tool = request.tool;
  settings.execution.environment = request.environment;
  settings.execution.threads = request.threads;
  settings.execution.guardian = request.guardian;
  settings.execution.stop = request.stop;
  if (request.poll_limit) settings.execution.limits.poll = *request.poll_limit;
  return settings;
}

// Words the bounds that settings_of chooses, for the head of the report. Its order of cases has to
// follow the defaults there, or the head would announce another plan than the one run.
std::string plan_of(const harness::ExploreRequest& request) {
  if (request.sequences) return std::to_string(*request.sequences) + " sequences";
  if (request.duration) return "sequences for " + request.duration->text;
  return std::to_string(default_sequences) + " sequences, for at most " +
         std::to_string(default_duration.count()) + "m";
}

// Every write is checked: a report that did not reach stdout fails the run.
bool write(std::ostream& out, const std::string& text) {
  // The flush comes before the state is read, since buffered text may fail only when it is pushed
  // out.
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::string final_report(const harness::ExploreRequest& request, const ExploreResult& result,
                         std::chrono::system_clock::time_point started) {
  switch (request.format) {
    case harness::ReportFormat::json:
      return json_report(result, request.program);
    case harness::ReportFormat::junit:
      return junit_report(result, request.program, started);
    case harness::ReportFormat::pretty:
    case harness::ReportFormat::terse:
      break;
  }
  return text_report(result, request.program, request.color);
}

}  // namespace
#endif

int explore_main(const harness::ExploreRequest& request, std::ostream& out, std::ostream& err) {
#ifdef _WIN32
  (void)request;
  (void)out;
  err << "error: `--explore` runs on POSIX systems only for now\n";
  err.flush();
  return harness::exit_failure;
#else
  const bool text = !harness::is_machine_format(request.format);
  const bool terse = request.format == harness::ReportFormat::terse;
  // Machine formats have no head, so they start out as written without touching the stream.
  bool written = !text || write(out, text_head(request.seed, plan_of(request)));
  const auto started = std::chrono::system_clock::now();
  const ExploreResult result =
      explore_tool(settings_of(request), [&](std::size_t sequence, bool found) {
        // True means go on. Machine formats stay silent here, so that stdout holds nothing but the
        // final document.
        if (!text) return true;
        written = write(out, terse ? std::string(found ? "F" : ".")
                                   : text_progress(sequence, found, request.color));
        // Nobody would see what the rest found.
        return written;
      });
  // Terse marks such as "..F." share one line without a break; this ends it before the report.
  std::string report = terse ? "\n" : "";
  report += final_report(request, result, started);
  // After a failed write the report is not attempted, and the earlier failure is kept.
  written = written && write(out, report);
  if (!written) {
    err << "error: cannot write the report to stdout\n";
    err.flush();
    return harness::exit_failure;
  }
  // Repeated findings and an error of the exploration itself fail the run too: no findings but 2
  // repeated ones still give exit_failure.
  const bool failed = !result.findings.empty() || result.repeated_findings > 0 || !result.error.empty();
  return failed ? harness::exit_failure : harness::exit_success;
#endif
}

}  // namespace explore
