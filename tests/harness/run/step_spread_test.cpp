// The spread of a timed step over many rounds: percentiles to the
// millisecond, the worst exact, the rounds past half of the limit, and a
// time past the limit counted without growing the spread.

#include "harness/run/step_spread.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace harness_test {
namespace {

using std::chrono::milliseconds;
using Seconds = std::chrono::duration<double>;

TEST(StepSpread, PercentilesComeFromTheMeasuredTimes) {
  harness::StepSpread spread(milliseconds(500));
  EXPECT_EQ(spread.quantile(0.5), Seconds(0));
  // 1 ms to 100 ms, in an order of their own.
  for (int ms = 100; ms >= 1; --ms) spread.add(milliseconds(ms * 37 % 100 + 1) - Seconds(0.0004));
  EXPECT_EQ(spread.count(), 100u);
  EXPECT_NEAR(spread.quantile(0.5).count(), 0.050, 1e-9);
  EXPECT_NEAR(spread.quantile(0.99).count(), 0.099, 1e-9);
  EXPECT_NEAR(spread.worst().count(), 0.0996, 1e-9);
  // The top millisecond's upper end is above the worst, which bounds it.
  EXPECT_EQ(spread.quantile(1.0), spread.worst());
  EXPECT_EQ(spread.past_half(), 0u);
}

TEST(StepSpread, TimesPastHalfAndPastTheLimitCount) {
  harness::StepSpread spread(milliseconds(500));
  for (int round = 0; round < 97; ++round) spread.add(milliseconds(10));
  spread.add(milliseconds(250));  // half exactly: not past it
  spread.add(milliseconds(310));
  spread.add(milliseconds(4000));
  EXPECT_EQ(spread.past_half(), 2u);
  EXPECT_NEAR(spread.quantile(0.5).count(), 0.010, 1e-9);
  EXPECT_NEAR(spread.quantile(0.99).count(), 0.310, 1e-9);
  // Past the limit a percentile is the worst.
  EXPECT_NEAR(spread.quantile(1.0).count(), 4.0, 1e-9);
  EXPECT_NEAR(spread.limit().count(), 0.5, 1e-9);
}

// A table keeps one spread per case and step, by name and then by first
// measurement.
TEST(SpreadTable, KeepsOneSpreadPerCaseAndStep) {
  harness::SpreadTable table;
  harness::CaseResult polls;
  polls.name = "polls";
  polls.margins = {{"registered", "settle time", milliseconds(20), milliseconds(500)},
                   {"woke", "wake deadline", milliseconds(30), milliseconds(2000)}};
  harness::CaseResult another = polls;
  another.name = "another";
  another.margins.pop_back();
  table.add(polls);
  table.add(another);
  table.add(polls);
  const auto entries = table.sorted();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->name, "another");
  EXPECT_EQ(entries[1]->step, "registered");
  EXPECT_EQ(entries[1]->spread.count(), 2u);
  EXPECT_EQ(entries[2]->step, "woke");
  EXPECT_EQ(entries[2]->limit_name, "wake deadline");
}

}  // namespace
}  // namespace harness_test
