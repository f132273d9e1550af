// Which cases a command line selects, in which order, and how each is run.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "harness/run/options.hpp"
#include "harness/run/select.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using test_common::named_case;

// Selection looks at names and flags only and no test here runs a case, so an empty body will do.
void nothing(const harness::CaseContext&) {}

// The rows below depend on what these names share: "stop" is in two of them, "native" in three,
// and "o" in all but native_setup. A new or renamed entry can change the expected list of several
// rows.
const harness::CaseDesc names_table[] = {
    named_case("native_setup", nothing),
    named_case("native_stop_all", nothing),
    named_case("native_stop_nonexistent", nothing),
    [] {
      auto desc = named_case("slow_one", nothing);
      desc.ignored = true;
      return desc;
    }(),
};

struct SelectRow {
  std::string label;
  // One element per command-line word, so an option's value is either the next element or joined
  // to it with "=", as skip_repeated shows both ways.
  std::vector<std::string> args;
  // Selected names in order; a trailing "!" marks one reported as ignored.
  std::vector<std::string> selected;
};

// Flattens a selection into strings, so that one vector comparison checks the names, their order
// and how each is to be run.
std::vector<std::string> describe(const harness::Selection& selection) {
  std::vector<std::string> names;
  for (const auto& planned : selection.cases) {
    std::string name(planned.desc->name);
    if (planned.disposition == harness::Disposition::report_ignored) name += '!';
    names.push_back(name);
  }
  return names;
}

class Selection : public testing::TestWithParam<SelectRow> {};

TEST_P(Selection, KeepsTableOrder) {
  const auto& row = GetParam();
  const auto parsed = harness::parse_options(row.args);
  // Stops here if the arguments were refused, since std::get below would throw on the other
  // alternative.
  ASSERT_TRUE(std::holds_alternative<harness::Options>(parsed));
  const auto selection = harness::select_cases(names_table, std::get<harness::Options>(parsed));
  EXPECT_EQ(describe(selection), row.selected);
  // Whatever left a case out, it counts as filtered out: ignored_only selects one of four, so
  // three are. A case reported as ignored still counts as selected, so "all" expects 0.
  EXPECT_EQ(selection.filtered_out, std::size(names_table) - row.selected.size());
}

// Filter words are alternatives and do not set the order: any_word names "nonexistent" first, yet
// native_setup leads. With --exact, "native_stop" equals no whole name, so skip_exact drops
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Filters, Selection,
    testing::Values(
        SelectRow{"all", {}, {"native_setup", "native_stop_all", "native_stop_nonexistent", "slow_one!"}},
        SelectRow{"common_prefix", {"native_stop_"}, {"native_stop_all", "native_stop_nonexistent"}},
        SelectRow{"prefix_exact", {"native_stop_", "--exact"}, {}},
        SelectRow{"whole_name_exact", {"--exact", "native_stop_all"}, {"native_stop_all"}},
        SelectRow{"any_word", {"nonexistent", "setup"}, {"native_setup", "native_stop_nonexistent"}},
        SelectRow{"no_match", {"zzz"}, {}},
        SelectRow{"skip_substring", {"--skip", "stop"}, {"native_setup", "slow_one!"}},
        SelectRow{"skip_repeated", {"--skip", "stop", "--skip=slow"}, {"native_setup"}},
        SelectRow{"skip_exact", {"--exact", "--skip", "native_stop"},
                  {"native_setup", "native_stop_all", "native_stop_nonexistent", "slow_one!"}},
        SelectRow{"filter_and_skip", {"native", "--skip", "all"}, {"native_setup", "native_stop_nonexistent"}},
        SelectRow{"ignored_only", {"--ignored"}, {"slow_one"}},
        SelectRow{"ignored_filtered", {"--ignored", "native"}, {}},
        SelectRow{"include_ignored", {"--include-ignored", "o"},
                  {"native_stop_all", "native_stop_nonexistent", "slow_one"}},
        SelectRow{"bench_only", {"--bench", "stop"}, {"native_stop_all!", "native_stop_nonexistent!"}},
        SelectRow{"bench_and_test", {"--bench", "--test", "stop"}, {"native_stop_all", "native_stop_nonexistent"}}),
    [](const auto& info) { return info.param.label; });

// The excluded case is gone from the selection, not kept with a "!", and is counted in
// filtered_out.
TEST(Selection, ExcludeShouldPanicLeavesOutCasesThatExpectToFail) {
  const harness::CaseDesc table[] = {
      named_case("plain", nothing),
      [] {
        auto desc = named_case("expects_failure", nothing);
        desc.expected_failure = harness::ExpectedFailure::any;
        return desc;
      }(),
  };
  const auto parsed = harness::parse_options(
      std::vector<std::string>{"-Zunstable-options", "--exclude-should-panic"});
  ASSERT_TRUE(std::holds_alternative<harness::Options>(parsed));
  const auto selection = harness::select_cases(table, std::get<harness::Options>(parsed));
  EXPECT_EQ(describe(selection), (std::vector<std::string>{"plain"}));
  EXPECT_EQ(selection.filtered_out, 1U);
}

}  // namespace
}  // namespace harness_test
