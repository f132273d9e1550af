#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

/// The mean and the median of a set of timings.
struct Figures {
  double mean;
  double median;
};

/// The figures of `samples` (not empty).
inline Figures summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  const std::size_t n = samples.size();
  const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {sum / static_cast<double>(n), median};
}

}  // namespace bench
