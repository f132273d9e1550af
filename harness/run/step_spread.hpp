#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/case/result.hpp"

namespace harness {

/// How the times one timed step of one case took spread over many rounds:
/// how many were measured, how many used more than half of the fixed time,
/// the worst, and the median and 99th percentile to the millisecond. Holds a
/// count per millisecond up to the fixed time and one for all past it, so
/// its size does not grow with the rounds.
class StepSpread {
 public:
  /// Fixed times past this are counted to it; longer ones share the last count.
  static constexpr std::chrono::milliseconds longest_resolved{60000};

  /// A spread for a step whose fixed time is `limit`, with nothing measured.
  explicit StepSpread(std::chrono::duration<double> limit);

  /// Counts one measured time.
  void add(std::chrono::duration<double> used);

  std::size_t count() const { return count_; }
  /// The times that used more than half of the fixed time (see `near_miss`).
  std::size_t past_half() const { return past_half_; }
  std::chrono::duration<double> worst() const { return worst_; }
  std::chrono::duration<double> limit() const { return limit_; }
  /// The time at or below which a `share` (0 to 1) of the measured times
  /// lie, as the upper end of its millisecond (never above the worst); the
  /// worst when it lies past the fixed time. Zero when nothing was measured.
  std::chrono::duration<double> quantile(double share) const;

 private:
  std::chrono::duration<double> limit_;
  // One count per millisecond from 0 up to the fixed time, then the rest.
  std::vector<std::uint32_t> buckets_;
  std::size_t count_ = 0;
  std::size_t past_half_ = 0;
  std::chrono::duration<double> worst_{};
};

/// The spread of each timed step of each case over the results of a run in
/// rounds, as the closing section of a report shows it.
class SpreadTable {
 public:
  /// One case's step and how it spread.
  struct Entry {
    std::string name;
    std::string step;
    std::string limit_name;
    StepSpread spread;
  };

  /// Counts the margins `result` measured.
  void add(const CaseResult& result);

  /// Every step measured, by case name and then in the order first measured.
  std::vector<const Entry*> sorted() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace harness
