#pragma once

#include <cstddef>

#include "harness/reporter.hpp"

namespace harness {

/// The compact report: one character per finished case ('.' passed, 'F'
/// failed, 'i' ignored), with a progress count ending every full line.
class TerseReporter : public Reporter {
 public:
  using Reporter::Reporter;

  /// Characters on one line before the progress count.
  static constexpr std::size_t line_width = 88;

 protected:
  void write_outcome(const CaseResult& result) override;

 private:
  std::size_t shown_ = 0;
};

}  // namespace harness
