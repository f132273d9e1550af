#include "harness/run/step_spread.hpp"

#include <algorithm>
#include <cmath>

namespace harness {

namespace {

using Millis = std::chrono::duration<double, std::milli>;

// Below this, a difference is the rounding of a decimal figure in binary.
constexpr double rounding = 1e-9;

// The millisecond a time lies in; a time on a boundary belongs to the one
// below it, so a bucket's upper end bounds every time in it.
std::size_t bucket_of(std::chrono::duration<double> used) {
  const double millis = std::max(Millis(used).count(), 0.0);
  const double index = std::ceil(millis - rounding) - 1;
  return index < 0 ? 0 : static_cast<std::size_t>(index);
}

}  // namespace

StepSpread::StepSpread(std::chrono::duration<double> limit) : limit_(limit) {
  const double millis = std::clamp(std::ceil(Millis(limit).count()), 1.0,
                                   static_cast<double>(longest_resolved.count()));
  buckets_.assign(static_cast<std::size_t>(millis) + 1, 0);
}

void StepSpread::add(std::chrono::duration<double> used) {
  ++count_;
  if (near_miss(Margin{{}, {}, used, limit_})) ++past_half_;
  worst_ = std::max(worst_, used);
  ++buckets_[std::min(bucket_of(used), buckets_.size() - 1)];
}

std::chrono::duration<double> StepSpread::quantile(double share) const {
  if (count_ == 0) return {};
  // The rank of the wanted time among the measured ones, from 1.
  const auto rank = std::max<std::size_t>(
      static_cast<std::size_t>(std::ceil(share * static_cast<double>(count_) - rounding)), 1);
  std::size_t seen = 0;
  for (std::size_t index = 0; index + 1 < buckets_.size(); ++index) {
    seen += buckets_[index];
    if (seen >= rank) return std::min<std::chrono::duration<double>>(Millis(index + 1), worst_);
  }
  return worst_;
}

void SpreadTable::add(const CaseResult& result) {
  for (const Margin& margin : result.margins) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      return entry.name == result.name && entry.step == margin.step;
    });
    if (found == entries_.end()) {
      found = entries_.insert(entries_.end(), Entry{result.name, margin.step, margin.limit_name,
                                                    StepSpread(margin.limit)});
    }
    found->spread.add(margin.used);
  }
}

std::vector<const SpreadTable::Entry*> SpreadTable::sorted() const {
  std::vector<const Entry*> entries;
  for (const Entry& entry : entries_) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry* a, const Entry* b) { return a->name < b->name; });
  return entries;
}

}  // namespace harness
