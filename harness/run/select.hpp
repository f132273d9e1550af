#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "harness/case/case.hpp"
#include "harness/run/options.hpp"

namespace harness {

/// What the run does with a selected case.
enum class Disposition { run, report_ignored };

/// One selected case, in table order.
struct PlannedCase {
  const CaseDesc* desc;
  Disposition disposition;
};

/// The cases a command line selects, and how many it left out.
struct Selection {
  std::vector<PlannedCase> cases;
  std::size_t filtered_out = 0;
};

/// Selects from `table`, keeping its order, by the filter words, `--skip`,
/// `--exact`, the ignored options, `--exclude-should-panic` and `--bench`.
Selection select_cases(std::span<const CaseDesc> table, const Options& options);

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

/// The seed of round `round` (from 1) of a run shuffled with `seed`: round 1
/// keeps `seed` itself, so a run of one round has the order a run without
/// rounds has; each later round draws its own from `seed` and its number.
std::uint64_t round_seed(std::uint64_t seed, std::size_t round);

/// A seed taken from the clock, for `--shuffle` without a seed.
std::uint64_t seed_from_clock();

}  // namespace harness
