#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "explore/sequence.hpp"

namespace explore {

/// Whether a candidate list of steps still fails as the original did.
using StillFails = std::function<bool(const std::vector<Step>&)>;

struct Shrunk {
  std::vector<Step> steps;
  /// How many candidates were tried.
  std::size_t trials = 0;
};

/// Cuts `steps`, which fail, down to a shorter list that still fails, by
/// delta debugging: drops chunks of halving size, keeping a drop when the
/// rest still fails, until no single step can go or `budget` candidates
/// were tried. Steps whose preconditions a drop breaks are the executor's
/// to skip; what is kept always still failed when it was tried.
Shrunk shrink(std::vector<Step> steps, const StillFails& still_fails, std::size_t budget);

}  // namespace explore
