#pragma once

#include <chrono>

#include "harness/reporter.hpp"

namespace harness {

/// The `--format junit` report: one JUnit XML document on stdout after the
/// run and nothing else, a `<testcase>` per reported case in report order.
/// Well-formed whatever the cases printed (see `xml_escape`).
class JunitReporter : public Reporter {
 public:
  using Reporter::Reporter;

  /// Notes when the run started; writes nothing.
  void begin(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  /// Writes nothing: the document is written whole at the end.
  void still_running(std::string_view name) override;
  void end(std::span<const CaseResult> results, std::size_t filtered_out,
           std::chrono::duration<double> elapsed) override;

 protected:
  /// Writes nothing: the document is written whole at the end.
  void write_outcome(const CaseResult& result) override;

 private:
  std::chrono::system_clock::time_point started_at_;
};

}  // namespace harness
