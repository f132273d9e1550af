#pragma once

#include <string>

#include "harness/reporter.hpp"

namespace harness {

/// The default report: one line "test NAME ... OUTCOME" per finished case,
/// with " <S.SSSs>" added when times are shown.
class PrettyReporter : public Reporter {
 public:
  using Reporter::Reporter;

 protected:
  void write_outcome(const CaseResult& result) override;

 private:
  // "<S.SSSs>", yellow past the warning and red past the critical time.
  std::string time_note(const CaseResult& result) const;
};

}  // namespace harness
