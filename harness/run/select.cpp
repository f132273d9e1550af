#include "harness/run/select.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace harness {

namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matches(name, pattern, exact); });
}

bool is_selected(const CaseDesc& desc, const Options& options) {
  if (options.ignored_only && !desc.ignored) return false;
  if (options.exclude_should_panic && desc.expected_failure != ExpectedFailure::none) return false;
  if (!options.filters.empty() && !matches_any(desc.name, options.filters, options.exact)) {
    return false;
  }
  return !matches_any(desc.name, options.skips, options.exact);
}

Disposition disposition_of(const CaseDesc& desc, const Options& options) {
  // Asked for benchmarks only, a suite of plain cases has nothing to run.
  if (options.benches && !options.tests) return Disposition::report_ignored;
  if (desc.ignored && !options.ignored_only && !options.include_ignored) {
    return Disposition::report_ignored;
  }
  return Disposition::run;
}

}  // namespace

Selection select_cases(std::span<const CaseDesc> table, const Options& options) {
  Selection selection;
  for (const auto& desc : table) {
    if (is_selected(desc, options)) {
      selection.cases.push_back({&desc, disposition_of(desc, options)});
    }
  }
  selection.filtered_out = table.size() - selection.cases.size();
  return selection;
}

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

std::uint64_t round_seed(std::uint64_t seed, std::size_t round) {
  if (round <= 1) return seed;
  // Mixed rather than added, so that neighbouring seeds do not share rounds
  // shifted by one.
  SplitMix64 mix(seed ^ (static_cast<std::uint64_t>(round) * 0xd1b54a32d192ed03ULL));
  return mix.next();
}

std::uint64_t seed_from_clock() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

}  // namespace harness
