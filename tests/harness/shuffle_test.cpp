// Shuffled runs: the generator's sequence is fixed, the same seed gives the
// same start order, and the seed comes from the option or the environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "harness/shuffle.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

// Compares the order in which eight one-letter cases start with the order shuffle_cases draws for
// the same seed. The cases append their letters to started_order under order_lock, and run_order
// clears that list, runs the table and returns what was recorded. Runs whose order is compared use
// one worker, so that the recorded order is the start order.
std::mutex order_lock;
std::vector<std::string> started_order;

template <char Tag>
void record_start() {
  std::lock_guard guard(order_lock);
  started_order.push_back(std::string(1, Tag));
}

const harness::CaseDesc letters[] = {
    named_case("a", record_start<'a'>), named_case("b", record_start<'b'>),
    named_case("c", record_start<'c'>), named_case("d", record_start<'d'>),
    named_case("e", record_start<'e'>), named_case("f", record_start<'f'>),
    named_case("g", record_start<'g'>), named_case("h", record_start<'h'>),
};

const std::vector<std::string> table_order{"a", "b", "c", "d", "e", "f", "g", "h"};

// Returns a copy, so a caller can keep one run's order while the next call clears the shared list.
std::vector<std::string> run_order(const RunSetup& setup) {
  started_order.clear();
  const auto run = run_harness_on(letters, setup);
  EXPECT_EQ(run.status, 0) << run.err;
  return started_order;
}

TEST(Shuffle, GeneratorFollowsTheSplitMix64Sequence) {
  // The published first outputs for seed 0: any change of algorithm shows here.
  harness::SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(random.next(), 0x06c45d188009454fULL);
}

TEST(Shuffle, RunStartsCasesInTheOrderTheSeedDraws) {
  // The plan starts in table order with every case set to run, because the result of a shuffle
  // depends on the order it starts from.
  std::vector<harness::PlannedCase> plan;
  for (const auto& desc : letters) plan.push_back({&desc, harness::Disposition::run});
  harness::shuffle_cases(plan, 7);
  std::vector<std::string> drawn;
  for (const auto& planned : plan) drawn.emplace_back(planned.desc->name);

  // The same seed arrives in three ways: as a separate argument, joined with an equals sign, and
  // from the environment. All must give the order drawn directly above.
  const auto first = run_order({{"-Zunstable-options", "--shuffle-seed", "7", "--test-threads=1"}});
  const auto again = run_order({{"-Zunstable-options", "--shuffle-seed=7", "--test-threads", "1"}});
  const auto from_env = run_order(
      {{"-Zunstable-options", "--test-threads=1"}, {{"NATIVE_VESK_TEST_SHUFFLE_SEED", "7"}}});
  EXPECT_EQ(first, drawn);
  EXPECT_EQ(again, drawn);
  EXPECT_EQ(from_env, drawn);
  // Sorting must give back the table, which shows that the shuffle neither loses nor repeats a
  // case.
  auto sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, table_order);
}

TEST(Shuffle, SeedsDrawDifferentOrders) {
  std::map<std::vector<std::string>, int> orders;
  for (const auto* seed : {"1", "2", "3", "4"}) {
    // Equal orders share one key, so a single entry after four seeds would mean the seed has no
    // effect. Two seeds may still draw the same order, hence the check for more than one entry,
    // not four.
    ++orders[run_order({{"-Zunstable-options", "--shuffle-seed", seed, "--test-threads=1"}})];
  }
  EXPECT_GT(orders.size(), 1U);
}

TEST(Shuffle, HeadingNamesTheSeed) {
  for (const auto* format : {"pretty", "terse"}) {
    const auto run = run_harness_on(
        letters, {{"-Zunstable-options", "--shuffle-seed", "99", "--format", format}});
    EXPECT_TRUE(run.out.starts_with("\nrunning 8 tests (shuffle seed: 99)\n")) << run.out;
  }
  // Without a given seed the number cannot be known here, so only the text before it is checked.
  const auto drawn = run_harness_on(letters, {{"-Zunstable-options", "--shuffle"}});
  EXPECT_TRUE(drawn.out.starts_with("\nrunning 8 tests (shuffle seed: ")) << drawn.out;
}

}  // namespace
}  // namespace harness_test
