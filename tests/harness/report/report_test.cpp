// The report layouts, byte for byte (the duration masked), on a small table
// of fake cases run by one worker so finish order is table order.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_cases.hpp"
#include "harness/case/failure_block.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using test_common::named_case;

// Where beta_fails stops, as the report shows it.
std::string beta_position() {
  // Builds path:line:column from the site that the fake case itself reports, so edits that move
  // beta_fails need no change in the expected texts.
  const auto site = beta_failure_site();
  return harness::relative_source_path(site.file_name()) + ':' + std::to_string(site.line()) +
         ':' + std::to_string(site.column());
}

// Rows write "{beta_at}" for beta_fails's position, known only at run time.
std::string expand(std::string text) {
  const std::string placeholder = "{beta_at}";
  // Searches from the start after each replacement until none is left. This ends because the
  // position put in does not itself contain the placeholder.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
    text.replace(at, placeholder.size(), beta_position());
  }
  return text;
}

// Shared by the pretty and terse rows, whose failure sections are the same. Only the position of
// beta_fails is filled in at run time. That of gamma_throws is written out as 23:6, so it must be
// changed by hand when that spot in fake_cases.cpp moves.
const std::string failures_section =
    "\nfailures:\n"
    "\n---- beta_fails stdout ----\n"
    "checking beta\n"
    "thread 'beta_fails' failed at {beta_at}:\n"
    "beta broke\n"
    "rerun: native_vesk beta_fails --exact\n"
    "\n"
    "---- gamma_throws stdout ----\n"
    "thread 'gamma_throws' failed at tests/harness/fake_cases.cpp:23:6:\n"
    "unexpected exception: disk on fire\n"
    "rerun: native_vesk gamma_throws --exact\n"
    "\n"
    "\nfailures:\n"
    "    beta_fails\n"
    "    gamma_throws\n";

// expected_out is a template and not the final text: it may hold {beta_at}, and it shows each
// duration as X.XXs, the form that mask_duration gives the real output.
struct LayoutRow {
  std::string label;
  std::vector<std::string> args;
  int status;
  std::string expected_out;
};

class ReportLayout : public testing::TestWithParam<LayoutRow> {};

TEST_P(ReportLayout, MatchesByteForByte) {
  const auto& row = GetParam();
  RunSetup setup{row.args};
  // Put in front, so a row's own options and filters follow unchanged, and a row with no arguments
  // still runs on one worker.
  setup.args.insert(setup.args.begin(), {"--test-threads", "1"});
  const auto run = run_harness_on(report_table(), setup);
  // The two sides are prepared differently: the real output has its duration masked, while the
  // expected text has its placeholder filled in.
  EXPECT_EQ(mask_duration(run.out), expand(row.expected_out));
  EXPECT_EQ(run.status, row.status);
  EXPECT_EQ(run.err, "");
}

// In each run's summary the counts add up to the five cases of the table. A filter matches any
// part of a name, so "a" takes all but epsilon_ignored: 4 run and 1 is filtered out. Several
// filters add up, so "alpha" and "delta" run 2 and filter out 3. The terse ".F.iF" reads in table
// order: pass, failure, pass, ignored, failure. With --show-output, alpha_passes gets no output
// block as it prints nothing, yet it is still listed. Status 101 goes with a failed case; matching
// no case gives 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReportLayout,
    testing::Values(
        LayoutRow{"pretty_with_failures",
                  {},
                  101,
                  "\nrunning 5 tests\n"
                  "test alpha_passes ... ok\n"
                  "test beta_fails ... FAILED\n"
                  "test delta_prints ... ok\n"
                  "test epsilon_ignored ... ignored, needs a network\n"
                  "test gamma_throws ... FAILED\n" +
                      failures_section +
                      "\ntest result: FAILED. 2 passed; 2 failed; 1 ignored; 0 measured; "
                      "0 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"terse_with_failures",
                  {"-q"},
                  101,
                  "\nrunning 5 tests\n.F.iF" + failures_section +
                      "\ntest result: FAILED. 2 passed; 2 failed; 1 ignored; 0 measured; "
                      "0 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"successes_with_show_output",
                  {"--show-output", "alpha", "delta"},
                  0,
                  "\nrunning 2 tests\n"
                  "test alpha_passes ... ok\n"
                  "test delta_prints ... ok\n"
                  "\nsuccesses:\n"
                  "\n---- delta_prints stdout ----\n"
                  "delta says hi\n"
                  "\n"
                  "\nsuccesses:\n"
                  "    alpha_passes\n"
                  "    delta_prints\n"
                  "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; "
                  "3 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"captured_output_hidden_when_passing",
                  {"delta"},
                  0,
                  "\nrunning 1 test\n"
                  "test delta_prints ... ok\n"
                  "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                  "4 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"no_match_runs_nothing",
                  {"no_such_case"},
                  0,
                  "\nrunning 0 tests\n"
                  "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
                  "5 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"bench_only_ignores_every_case",
                  {"--bench", "a"},
                  0,
                  "\nrunning 4 tests\n"
                  "test alpha_passes ... ignored\n"
                  "test beta_fails ... ignored\n"
                  "test delta_prints ... ignored\n"
                  "test gamma_throws ... ignored\n"
                  "\ntest result: ok. 0 passed; 0 failed; 4 ignored; 0 measured; "
                  "1 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"color_always",
                  {"--color", "always", "alpha", "beta"},
                  101,
                  "\nrunning 2 tests\n"
                  "test alpha_passes ... \x1b[32mok\x1b[0m\n"
                  "test beta_fails ... \x1b[31mFAILED\x1b[0m\n"
                  "\nfailures:\n"
                  "\n---- beta_fails stdout ----\n"
                  "checking beta\n"
                  "thread 'beta_fails' failed at {beta_at}:\n"
                  "beta broke\n"
                  "rerun: native_vesk beta_fails --exact\n"
                  "\n"
                  "\nfailures:\n"
                  "    beta_fails\n"
                  "\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; 0 ignored; "
                  "0 measured; 3 filtered out; finished in X.XXs\n\n"},
        LayoutRow{"list_pretty",
                  {"--list", "a"},
                  0,
                  "alpha_passes: test\nbeta_fails: test\ndelta_prints: test\n"
                  "gamma_throws: test\n\n4 tests, 0 benchmarks\n"},
        LayoutRow{"list_one", {"--list", "alpha"}, 0, "alpha_passes: test\n\n1 test, 0 benchmarks\n"},
        LayoutRow{"list_none", {"--list", "zzz"}, 0, "0 tests, 0 benchmarks\n"},
        LayoutRow{"list_terse", {"--list", "-q", "delta"}, 0, "delta_prints: test\n"}),
    [](const auto& info) { return info.param.label; });

TEST(ReportLayout, FailurePositionIsRelativeToProjectRoot) {
  // rfind with position 0 can match only at the very start, so this is a prefix test. An absolute
  // path that merely contains the text fails it.
  EXPECT_EQ(beta_position().rfind("tests/harness/fake_cases.cpp:", 0), 0U) << beta_position();
}

TEST(ReportLayout, IgnoredCaseRunsOnlyWhenAskedFor) {
  // The body of epsilon_ignored fails with its own message when run, so FAILED and that message
  // prove that it ran and was not just listed. The filter leaves it as the only case, so the 101
  // is its own.
  for (const auto* option : {"--ignored", "--include-ignored"}) {
    const auto run = run_harness_on(report_table(), {{option, "epsilon"}});
    EXPECT_NE(run.out.find("test epsilon_ignored ... FAILED\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nan ignored case ran\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 101);
  }
  // With no filter, --ignored by itself leaves out the four ordinary cases and keeps the ignored
  // one, hence 1 test and 4 filtered out.
  const auto only = run_harness_on(report_table(), {{"--ignored"}});
  EXPECT_NE(only.out.find("\nrunning 1 test\n"), std::string::npos) << only.out;
  EXPECT_NE(only.out.find("4 filtered out"), std::string::npos) << only.out;
}

TEST(ReportLayout, TerseLineEndsWithProgressEvery88Cases) {
  std::vector<std::string> names;
  // Starting at 100 gives case_100 to case_189, all of one width, so sorting by name would not
  // change the table order. The names are complete before the table is built and outlive the run,
  // so no string moves while a CaseDesc may refer to it.
  for (int i = 0; i < 90; ++i) names.push_back("case_" + std::to_string(100 + i));
  std::vector<harness::CaseDesc> table;
  for (const auto& name : names) {
    table.push_back(named_case(name, [](const harness::CaseContext&) {}));
  }

  // Of 90 cases, the first 88 fill a line that ends in " 88/90", and the other 2 make a short line
  // without a count. All of them pass and print the same dot, so the number of workers does not
  // matter.
  const auto run = run_harness_on(table, {{"--format=terse"}});
  EXPECT_EQ(mask_duration(run.out), "\nrunning 90 tests\n" + std::string(88, '.') + " 88/90\n" +
                                        ".." +
                                        "\ntest result: ok. 90 passed; 0 failed; 0 ignored; "
                                        "0 measured; 0 filtered out; finished in X.XXs\n\n");
  EXPECT_EQ(run.status, 0);
}

TEST(ReportLayout, LogfileHoldsOneLinePerFinishedCase) {
  // The process id keeps test processes that run at the same time from sharing one logfile in the
  // common temporary folder.
  const auto path =
      std::filesystem::temp_directory_path() / ("harness_log_" + std::to_string(::getpid()));
  {
    std::ofstream stale(path);
    // The exact comparison below fails if this line survives, so it shows that the log is replaced
    // and not appended to.
    stale << "left from an earlier run\n";
  }
  const auto run =
      run_harness_on(report_table(), {{"--test-threads", "1", "--logfile", path.string()}});
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  // The content is already in memory, so the file can go before the checks, and it is gone
  // whatever they find.
  std::filesystem::remove(path);
  EXPECT_EQ(content.str(),
            "ok alpha_passes\nfailed beta_fails\nok delta_prints\nignored epsilon_ignored\n"
            "failed gamma_throws\n");
  EXPECT_EQ(run.status, 101);
}

}  // namespace
}  // namespace harness_test

namespace harness_test {
namespace {

// A failure message is the case's whole text: a NUL in what a check shows
// must not cut off the rest, in any report.
TEST(FailureMessage, KeepsEveryByteAfterANul) {
  // The length is given because a constructor taking only the literal would stop at the NUL. It
  // counts 6 bytes for "got: A", 1 for the NUL and 14 for "C and the rest", 21 in all. Static
  // storage lets the lambda below use the string without capturing it.
  static const std::string message("got: A\0C and the rest", 21);
  const harness::CaseDesc table[] = {named_case(
      "fails_with_a_nul", [](const harness::CaseContext&) { harness::fail(message); })};
  const auto pretty = run_harness_on(table, {});
  // Searching for a std::string compares its full length, so the NUL and what follows it must both
  // be in the output.
  EXPECT_NE(pretty.out.find(message), std::string::npos) << pretty.out;
  const auto json = run_harness_on(table, {{"-Zunstable-options", "--format", "json"}});
  EXPECT_NE(json.out.find("got: A\\u0000C and the rest"), std::string::npos) << json.out;
  const auto junit = run_harness_on(table, {{"-Zunstable-options", "--format", "junit"}});
  EXPECT_NE(junit.out.find("C and the rest\" type=\"assert\""), std::string::npos) << junit.out;
}

}  // namespace
}  // namespace harness_test
