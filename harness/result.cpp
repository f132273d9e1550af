/*
 * Turns outcomes into the words and counts that reports print, without keeping any state.
 */
#include "harness/result.hpp"

namespace harness {

std::string_view outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok:
      return "ok";
    case Outcome::failed:
      return "failed";
    case Outcome::ignored:
      return "ignored";
  }
  // Reached only by a value outside the enumerators, which reads as a failure here but is counted
  // nowhere by tally.
  return "failed";
}

Tally tally(std::span<const CaseResult> results) {
  Tally counts;
  for (const auto& result : results) {
    switch (result.outcome) {
      case Outcome::ok:
        ++counts.passed;
        break;
      case Outcome::failed:
        ++counts.failed;
        break;
      case Outcome::ignored:
        ++counts.ignored;
        break;
    }
  }
  return counts;
}

}  // namespace harness
