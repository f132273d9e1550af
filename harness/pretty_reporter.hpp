#pragma once

#include "harness/reporter.hpp"

namespace harness {

/// The default report: one line "test NAME ... OUTCOME" per finished case.
class PrettyReporter : public Reporter {
 public:
  using Reporter::Reporter;

 protected:
  void write_outcome(const CaseResult& result) override;
};

}  // namespace harness
