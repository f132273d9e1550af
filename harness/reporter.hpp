#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "harness/console.hpp"
#include "harness/options.hpp"
#include "harness/result.hpp"
#include "harness/run_loop.hpp"
#include "harness/time_limit.hpp"

namespace harness {

/// What a report shows besides the outcomes.
struct ReportConfig {
  /// Add the successes section with the output of passing cases.
  bool show_output = false;
  /// The long-running threshold the notice names.
  std::chrono::milliseconds notice_after = std::chrono::seconds(60);
  /// Show each case's run time (`--report-time` or `--ensure-time`).
  bool show_times = false;
  /// The thresholds a shown time is coloured by.
  TimeThresholds thresholds = default_time_thresholds;
};

/// Writes the run report on the console's stdout as the run goes: the heading,
/// each case as it finishes, long-running notices, and after the run the
/// sections and the summary line. Each format decides how a finished case
/// is shown; the machine formats replace the whole layout.
class Reporter : public RunObserver {
 public:
  Reporter(Console& console, const ReportConfig& config);

  /// Announces the run of `count` cases, in the order `shuffle_seed` drew
  /// when there is one.
  virtual void begin(std::size_t count, std::optional<std::uint64_t> shuffle_seed);
  void finished(const CaseResult& result) override;
  void still_running(std::string_view name) override;
  /// Writes the sections and the summary for `results` (in finish order).
  virtual void end(std::span<const CaseResult> results, std::size_t filtered_out,
                   std::chrono::duration<double> elapsed);

 protected:
  /// Shows one finished case.
  virtual void write_outcome(const CaseResult& result) = 0;
  /// The number of cases the run announced.
  std::size_t total() const { return total_; }
  Console& console() { return console_; }
  const Console& console() const { return console_; }
  const ReportConfig& config() const { return config_; }

 private:
  Console& console_;
  ReportConfig config_;
  std::size_t total_ = 0;
};

/// The reporter for `format`.
std::unique_ptr<Reporter> make_reporter(ReportFormat format, Console& console,
                                        const ReportConfig& config);

}  // namespace harness
