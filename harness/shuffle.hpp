#pragma once

#include <cstdint>
#include <vector>

#include "harness/select.hpp"

namespace harness {

/// A small pseudo-random generator (SplitMix64) whose sequence for a seed is
/// the same on every machine, compiler and standard library.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  /// The next number of the sequence.
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

/// Puts `cases` in the order the seed draws (Fisher-Yates driven by
/// SplitMix64): the same seed and the same cases give the same order anywhere.
void shuffle_cases(std::vector<PlannedCase>& cases, std::uint64_t seed);

/// A seed taken from the clock, for `--shuffle` without a seed.
std::uint64_t seed_from_clock();

}  // namespace harness
