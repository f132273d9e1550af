#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace harness {

/// How a case ended.
enum class Outcome { ok, failed, ignored };

/// Why a failed case failed: a check (or exception) of its own, or running
/// past its time limit.
enum class FailureKind { check, time_limit };

/// One finished (or ignored) case as the reports show it.
struct CaseResult {
  std::string name;
  Outcome outcome = Outcome::ok;
  /// Why the case was ignored, when it says; empty otherwise.
  std::string ignore_reason;
  /// What the case printed while captured; for a failed case it ends with
  /// the failure block.
  std::string output;
  /// For a failed case, what failed it.
  FailureKind failure_kind = FailureKind::check;
  /// For a case failed by a check: its position and message, "FILE:LINE:COL: MESSAGE".
  std::string failure_message;
  /// How long the case ran (zero for one reported ignored).
  std::chrono::duration<double> exec_time{};
};

/// The outcome as the logfile and the JSON events write it: "ok", "failed"
/// or "ignored".
std::string_view outcome_word(Outcome outcome);

/// The counts of the summary line.
struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
};

/// Counts `results` by outcome.
Tally tally(std::span<const CaseResult> results);

}  // namespace harness
