// Shuffled runs: the generator's sequence is fixed, the same seed gives the
// same start order, and the seed comes from the option or the environment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/run/select.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using test_common::clear_started;
using test_common::named_case;
using test_common::started_order;

using test_common::letter_cases;

std::vector<std::string> run_order(const RunSetup& setup) {
  clear_started();
  const auto run = run_harness_on(letter_cases, setup);
  EXPECT_EQ(run.status, 0) << run.err;
  return started_order();
}

std::vector<std::string> as_letters(std::string_view order) {
  std::vector<std::string> split;
  for (const char letter : order) split.emplace_back(1, letter);
  return split;
}

TEST(Shuffle, GeneratorFollowsTheSplitMix64Sequence) {
  // The published first outputs for seed 0: any change of algorithm shows here.
  harness::SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(random.next(), 0x06c45d188009454fULL);
}

// The orders are written out, worked out apart from the harness's code: the
// same seed must give them on every machine and build, as the command-line guide says.
struct SeedRow {
  std::string seed;
  std::string_view order;
};

class ShuffleSeed : public testing::TestWithParam<SeedRow> {};

TEST_P(ShuffleSeed, StartsCasesInTheSameOrderEverywhere) {
  const auto expected = as_letters(GetParam().order);
  const auto& seed = GetParam().seed;
  EXPECT_EQ(run_order({{"-Zunstable-options", "--shuffle-seed", seed, "--test-threads=1"}}),
            expected);
  EXPECT_EQ(run_order({{"-Zunstable-options", "--shuffle-seed=" + seed, "--test-threads", "1"}}),
            expected);
  EXPECT_EQ(run_order({{"-Zunstable-options", "--test-threads=1"},
                       {{"NATIVE_VESK_TEST_SHUFFLE_SEED", seed}}}),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ShuffleSeed,
                         testing::Values(SeedRow{"0", "cfadegbh"}, SeedRow{"7", "befcgadh"},
                                         SeedRow{"99", "gefacbhd"},
                                         SeedRow{"18446744073709551615", "hdfecgba"}),
                         [](const auto& info) { return "seed_" + info.param.seed; });

TEST(Shuffle, HeadingNamesTheSeed) {
  for (const auto* format : {"pretty", "terse"}) {
    const auto run = run_harness_on(
        letter_cases, {{"-Zunstable-options", "--shuffle-seed", "99", "--format", format}});
    EXPECT_TRUE(run.out.starts_with("\nrunning 8 tests (shuffle seed: 99)\n")) << run.out;
  }
  const auto drawn = run_harness_on(letter_cases, {{"-Zunstable-options", "--shuffle"}});
  EXPECT_TRUE(drawn.out.starts_with("\nrunning 8 tests (shuffle seed: ")) << drawn.out;
}

}  // namespace
}  // namespace harness_test
