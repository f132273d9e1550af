/*
 * Tests the shrinking of failing step sequences, the repeatable generation of sequences from a
 * seed, and the message bodies. The shrinker is given a made-up failure whose smallest form is
 * known, so its result can be checked exactly, first with ample trials and then with very few. The
 * generator is checked by making each sequence twice and comparing the descriptions of its steps.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explore/generator.hpp"
#include "explore/sequence.hpp"
#include "explore/shrinker.hpp"

namespace {

using explore::Step;
using explore::StepKind;

// The known minimal failure: a stop of "ab" and, later, a deliver to it.
bool fails(const std::vector<Step>& steps) {
  // Without a stop this is the end, which leaves an empty range below and so no failure. A deliver
  // before the stop does not count.
  const auto stop = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
    return s.kind == StepKind::stop && s.id == "ab";
  });
  return std::any_of(stop, steps.end(), [](const Step& s) {
    return s.kind == StepKind::deliver && s.id == "ab";
  });
}

// Gives 20 steps: six rounds of three, plus the stop at index 8 and the deliver at index 16. The
// other 18 can be cut without losing the failure.
std::vector<Step> long_failing_sequence() {
  std::vector<Step> steps;
  for (int round = 0; round < 6; ++round) {
    steps.push_back(Step{StepKind::setup, "ab", {}, false, {}});
    steps.push_back(Step{StepKind::list, {}, {}, false, {}});
    if (round == 2) steps.push_back(Step{StepKind::stop, "ab", {}, false, {}});
    steps.push_back(Step{StepKind::setup, "zz", {}, false, {}});
    if (round == 4) steps.push_back(Step{StepKind::deliver, "ab", {}, false, {}});
  }
  return steps;
}

TEST(Shrinker, CutsAFailureDownToItsMinimalSteps) {
  const auto shrunk = explore::shrink(long_failing_sequence(), fails, 200);
  // Must stop the test on a mismatch, as the lines below index both steps.
  ASSERT_EQ(shrunk.steps.size(), 2U);
  EXPECT_EQ(shrunk.steps[0].kind, StepKind::stop);
  EXPECT_EQ(shrunk.steps[1].kind, StepKind::deliver);
  EXPECT_TRUE(fails(shrunk.steps));
}

TEST(Shrinker, KeepsToItsBudgetAndKeepsOnlyWhatFailed) {
  std::size_t tried = 0;
  const auto shrunk = explore::shrink(
      long_failing_sequence(),
      [&](const std::vector<Step>& steps) {
        ++tried;
        return fails(steps);
      },
      5);
  // Five trials are too few to finish, so the whole budget is used, and the shrinker's own count
  // must agree with the calls made.
  EXPECT_EQ(tried, 5U);
  EXPECT_EQ(shrunk.trials, 5U);
  EXPECT_TRUE(fails(shrunk.steps));
  // At least one cut must have been kept within the five trials.
  EXPECT_LT(shrunk.steps.size(), long_failing_sequence().size());
}

// A run is repeated exactly from its seed: the same sequences, step for step.
TEST(Generator, SameSeedSameSequences) {
  for (std::size_t number = 1; number <= 20; ++number) {
    const auto first = explore::generate(42, number);
    const auto again = explore::generate(42, number);
    ASSERT_EQ(first.steps.size(), again.steps.size());
    for (std::size_t index = 0; index < first.steps.size(); ++index) {
      EXPECT_EQ(explore::describe(first.steps[index]), explore::describe(again.steps[index]));
    }
    EXPECT_TRUE(explore::is_concurrent(first.steps)) << "sequence " << number;
  }
  // Another seed must change something in the first two steps; either one alone may differ.
  EXPECT_NE(explore::describe(explore::generate(42, 1).steps[0]) +
                explore::describe(explore::generate(42, 1).steps[1]),
            explore::describe(explore::generate(43, 1).steps[0]) +
                explore::describe(explore::generate(43, 1).steps[1]));
}

// Bodies are text lines ending in a line feed, near the size asked, their
// token on the first line.
TEST(Bodies, AreLinesOfTheirSizeCarryingTheirToken) {
  const explore::Message message{"s00001", "tk00001", 1u << 20};
  const std::string body = explore::body_of(message);
  EXPECT_LE(body.size(), message.size);
  // For 1048576 bytes asked, the body has at least 1048513.
  EXPECT_GT(body.size(), message.size - 64);
  EXPECT_TRUE(body.starts_with("tok:tk00001\n"));
  EXPECT_TRUE(body.ends_with('\n'));
  // The token line is never cut: asked for 5 bytes, the body still has all 12 of it.
  EXPECT_EQ(explore::body_of(explore::Message{"s00002", "tk00002", 5}), "tok:tk00002\n");
}

}  // namespace
