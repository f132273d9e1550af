/*
 * Writes the parts of a run report that the line-based formats can share, and picks the reporter
 * for a format. While the run goes, each finished case passes straight to the derived class
 * through write_outcome and nothing is kept here but the announced count. The closing sections are
 * therefore built from the results handed to end, which must hold the whole run.
 */
#include "harness/reporter.hpp"

#include <vector>

#include "harness/json_reporter.hpp"
#include "harness/junit_reporter.hpp"
#include "harness/pretty_reporter.hpp"
#include "harness/report_sections.hpp"
#include "harness/terse_reporter.hpp"

namespace harness {

namespace {

// Keeps the order of the results. The pointers refer to the caller's storage and hold only as long
// as it does.
std::vector<const CaseResult*> with_outcome(std::span<const CaseResult> results, Outcome outcome) {
  std::vector<const CaseResult*> chosen;
  for (const auto& result : results) {
    if (result.outcome == outcome) chosen.push_back(&result);
  }
  return chosen;
}

// The outcome is filtered first because failure_kind defaults to check, so passed and ignored
// cases would otherwise count as failed checks.
std::vector<const CaseResult*> failed_by(std::span<const CaseResult> results, FailureKind kind) {
  std::vector<const CaseResult*> chosen;
  for (const auto* result : with_outcome(results, Outcome::failed)) {
    if (result->failure_kind == kind) chosen.push_back(result);
  }
  return chosen;
}

}  // namespace

Reporter::Reporter(Console& console, const ReportConfig& config)
    : console_(console), config_(config) {}

void Reporter::begin(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  total_ = count;
  console_.out(running_heading(count, shuffle_seed));
}

void Reporter::finished(const CaseResult& result) { write_outcome(result); }

void Reporter::still_running(std::string_view name) {
  console_.out(long_running_notice(name, config_.notice_after));
}

void Reporter::end(std::span<const CaseResult> results, std::size_t filtered_out,
                   std::chrono::duration<double> elapsed) {
  std::string text;
  if (const auto passed = with_outcome(results, Outcome::ok);
      config_.show_output && !passed.empty()) {
    text += results_section("successes", passed);
  }
  if (const auto failed = failed_by(results, FailureKind::check); !failed.empty()) {
    text += results_section("failures", failed);
  }
  if (const auto slow = failed_by(results, FailureKind::time_limit); !slow.empty()) {
    text += results_section("failures (time limit exceeded)", slow);
  }
  // The tally takes every result, so ignored cases, which have no section above, still show up in
  // the counts.
  text += summary_line(tally(results), filtered_out, elapsed, console_);
  console_.out(text);
}

std::unique_ptr<Reporter> make_reporter(ReportFormat format, Console& console,
                                        const ReportConfig& config) {
  switch (format) {
    case ReportFormat::terse:
      return std::make_unique<TerseReporter>(console, config);
    case ReportFormat::json:
      return std::make_unique<JsonReporter>(console, config);
    case ReportFormat::junit:
      return std::make_unique<JunitReporter>(console, config);
    case ReportFormat::pretty:
      break;
  }
  // Pretty shares this return with any value outside the enumerators, so the caller never gets a
  // null reporter.
  return std::make_unique<PrettyReporter>(console, config);
}

}  // namespace harness
