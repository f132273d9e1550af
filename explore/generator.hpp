#pragma once

#include <cstddef>
#include <cstdint>

#include "explore/sequence.hpp"

namespace explore {

/// A small deterministic random source (splitmix64): the same seed gives
/// the same numbers on every system.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  /// A number from 0 to `bound` - 1 (`bound` > 0).
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  /// True with the chance `percent` in 100.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

/// The seed of sequence `number` of a run seeded with `seed`.
std::uint64_t sequence_seed(std::uint64_t seed, std::size_t number);

/// Sequence `number` of the run seeded with `seed`: a handful of ids (some
/// prefixes of others), a sequential part of steps drawn so that most meet
/// the model's preconditions, then a concurrent part (several deliveries to
/// one listener at once while its poll waits). Always the same sequence for
/// the same seed and number.
Sequence generate(std::uint64_t seed, std::size_t number);

}  // namespace explore
