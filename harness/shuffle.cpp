#include "harness/shuffle.hpp"

#include <chrono>
#include <utility>

namespace harness {

std::uint64_t SplitMix64::next() {
  state_ += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void shuffle_cases(std::vector<PlannedCase>& cases, std::uint64_t seed) {
  SplitMix64 random(seed);
  // The modulo's bias is below 2^-58 for any table this harness runs, and it
  // keeps the order a plain function of the seed.
  for (std::size_t i = cases.size(); i > 1; --i) {
    const auto j = static_cast<std::size_t>(random.next() % i);
    std::swap(cases[i - 1], cases[j]);
  }
}

std::uint64_t seed_from_clock() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

}  // namespace harness
