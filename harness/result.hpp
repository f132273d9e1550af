#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace harness {

/// How a case ended.
enum class Outcome { ok, failed, ignored };

/// One finished (or ignored) case as the reports show it.
struct CaseResult {
  std::string name;
  Outcome outcome = Outcome::ok;
  /// Why the case was ignored, when it says; empty otherwise.
  std::string ignore_reason;
  /// What the case printed while captured; for a failed case it ends with
  /// the failure block.
  std::string output;
};

/// The counts of the summary line.
struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
};

/// Counts `results` by outcome.
Tally tally(std::span<const CaseResult> results);

}  // namespace harness
