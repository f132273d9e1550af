#include "explore/shrinker.hpp"

#include <algorithm>

namespace explore {

namespace {

std::vector<Step> without(const std::vector<Step>& steps, std::size_t begin, std::size_t end) {
  std::vector<Step> rest(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(begin));
  rest.insert(rest.end(), steps.begin() + static_cast<std::ptrdiff_t>(end), steps.end());
  return rest;
}

// Tries dropping each chunk of `chunk` steps, from the end back (later
// steps depend on earlier ones, so they go more often); gives the first
// smaller list that still fails.
bool drop_one_chunk(Shrunk& shrunk, std::size_t chunk, const StillFails& still_fails,
                    std::size_t budget) {
  const std::size_t size = shrunk.steps.size();
  for (std::size_t end = size; end > 0 && shrunk.trials < budget;) {
    const std::size_t begin = end > chunk ? end - chunk : 0;
    std::vector<Step> candidate = without(shrunk.steps, begin, end);
    ++shrunk.trials;
    if (still_fails(candidate)) {
      shrunk.steps = std::move(candidate);
      return true;
    }
    end = begin;
  }
  return false;
}

}  // namespace

Shrunk shrink(std::vector<Step> steps, const StillFails& still_fails, std::size_t budget) {
  Shrunk shrunk{std::move(steps), 0};
  std::size_t chunk = std::max<std::size_t>(shrunk.steps.size() / 2, 1);
  while (!shrunk.steps.empty() && shrunk.trials < budget) {
    if (drop_one_chunk(shrunk, chunk, still_fails, budget)) {
      chunk = std::min(chunk, std::max<std::size_t>(shrunk.steps.size() / 2, 1));
      continue;
    }
    if (chunk == 1) break;
    chunk = std::max<std::size_t>(chunk / 2, 1);
  }
  return shrunk;
}

}  // namespace explore
