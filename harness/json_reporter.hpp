#pragma once

#include "harness/reporter.hpp"

namespace harness {

/// The `--format json` report: one JSON object per line on stdout and nothing
/// else. The suite's "started" event, a "started" and a result event per
/// case, and the suite's result event at the end; keys in a fixed order.
class JsonReporter : public Reporter {
 public:
  using Reporter::Reporter;

  void begin(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  void started(std::string_view name) override;
  /// A machine report has no place for the long-running notice.
  void still_running(std::string_view name) override;
  void end(std::span<const CaseResult> results, std::size_t filtered_out,
           std::chrono::duration<double> elapsed) override;

 protected:
  void write_outcome(const CaseResult& result) override;
};

}  // namespace harness
