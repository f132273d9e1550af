#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "harness/console.hpp"
#include "harness/options.hpp"
#include "harness/result.hpp"
#include "harness/run_loop.hpp"

namespace harness {

/// What a report shows besides the outcomes.
struct ReportConfig {
  /// Add the successes section with the output of passing cases.
  bool show_output = false;
  /// The long-running threshold the notice names.
  std::chrono::milliseconds notice_after = std::chrono::seconds(60);
};

/// Writes the run report on the console's stdout as the run goes: the heading,
/// each case as it finishes, long-running notices, and after the run the
/// sections and the summary line. Each format decides how a finished case
/// is shown.
class Reporter : public RunObserver {
 public:
  Reporter(Console& console, const ReportConfig& config);

  /// Announces the run of `count` cases.
  void begin(std::size_t count);
  void finished(const CaseResult& result) override;
  void still_running(std::string_view name) override;
  /// Writes the sections and the summary for `results` (in finish order).
  void end(std::span<const CaseResult> results, std::size_t filtered_out,
           std::chrono::duration<double> elapsed);

 protected:
  /// Shows one finished case.
  virtual void write_outcome(const CaseResult& result) = 0;
  /// The number of cases the run announced.
  std::size_t total() const { return total_; }
  Console& console() { return console_; }

 private:
  Console& console_;
  ReportConfig config_;
  std::size_t total_ = 0;
};

/// The reporter for `format`.
std::unique_ptr<Reporter> make_reporter(ReportFormat format, Console& console,
                                        const ReportConfig& config);

}  // namespace harness
