// The command line: what it accepts and what it refuses before any case runs.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <variant>
#include <vector>

#include "harness/options.hpp"
#include "harness/usage.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

// These tests cover the command line in two ways: refusals, help and colour go through a whole
// in-memory run, while accepted options are read from the result of parse_options. The runs share
// a table of one case whose body raises this counter. A test that sets the counter to zero first
// and finds it still zero afterwards knows that no case body ran. The counter is shared by the
// whole program, so such a test must reset it itself.
std::atomic<int> bodies_run{0};

const harness::CaseDesc counted_table[] = {
    named_case("counted_case", [] { ++bodies_run; }),
};

// One refused command line. `reason_part` needs to appear only somewhere in the error, so a row
// can pin the option's name without fixing the full wording; `env` is for rows where a variable is
// at fault.
struct RefusedRow {
  std::string label;
  std::vector<std::string> args;
  std::string reason_part;
  std::map<std::string, std::string> env = {};
};

class RefusedCommandLine : public testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedCommandLine, ExitsWithErrorBeforeAnyCaseRuns) {
  const auto& row = GetParam();
  // Other tests in this program do run the counted case, so the count may not be zero on entry.
  bodies_run = 0;
  const auto run = run_harness_on(counted_table, {row.args, row.env});
  EXPECT_EQ(run.status, 101);
  // A match at position 0 means that stderr begins with the prefix; text before it would fail.
  EXPECT_EQ(run.err.rfind("error: ", 0), 0U) << run.err;
  EXPECT_NE(run.err.find(row.reason_part), std::string::npos) << run.err;
  // Stdout must stay empty, so the refusal has to come before any part of the report is written.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(bodies_run, 0);
}

// The rows cover bad values, unknown options, missing values, repeats, conflicts, options refused
// as unsupported, the unstable switch, environment variables and an unwritable log file. A repeat
// is refused even when the value is the same, as in `--color=never --color never`, and two
// spellings of one option count as a repeat: `-q --quiet` fails. Labels become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedCommandLine,
    testing::Values(
        RefusedRow{"zero_threads", {"--test-threads", "0"}, "--test-threads"},
        RefusedRow{"word_threads", {"--test-threads=two"}, "--test-threads"},
        RefusedRow{"signed_threads", {"--test-threads", "-3"}, "--test-threads"},
        RefusedRow{"empty_threads", {"--test-threads="}, "--test-threads"},
        RefusedRow{"bad_color", {"--color", "blue"}, "--color"},
        RefusedRow{"bad_format", {"--format=xml"}, "--format"},
        RefusedRow{"unknown_option", {"--frobnicate"}, "`--frobnicate`"},
        RefusedRow{"unknown_short", {"-x"}, "`-x`"},
        RefusedRow{"missing_logfile", {"--logfile"}, "`--logfile`"},
        RefusedRow{"missing_skip", {"counted", "--skip"}, "`--skip`"},
        RefusedRow{"flag_with_value", {"--list=yes"}, "`--list`"},
        RefusedRow{"exact_twice", {"--exact", "a", "--exact"}, "`--exact`"},
        RefusedRow{"capture_spellings", {"--nocapture", "--no-capture"}, "`--no-capture`"},
        RefusedRow{"quiet_spellings", {"-q", "--quiet"}, "`--quiet`"},
        RefusedRow{"color_twice", {"--color=never", "--color", "never"}, "`--color`"},
        RefusedRow{"threads_twice", {"--test-threads", "1", "--test-threads=1"}, "`--test-threads`"},
        RefusedRow{"ignored_and_included", {"--ignored", "--include-ignored"}, "--include-ignored"},
        RefusedRow{"fail_fast", {"--fail-fast"}, "the option `--fail-fast` is not supported"},
        RefusedRow{"shuffle", {"--shuffle"}, "the option `--shuffle` is not supported"},
        RefusedRow{"shuffle_seed", {"--shuffle-seed", "7"}, "`--shuffle-seed` is not supported"},
        RefusedRow{"report_time", {"--report-time"}, "`--report-time` is not supported"},
        RefusedRow{"ensure_time", {"--ensure-time"}, "`--ensure-time` is not supported"},
        RefusedRow{"in_process", {"--force-run-in-process"}, "`--force-run-in-process` is not"},
        RefusedRow{"should_fail", {"--exclude-should-panic"}, "`--exclude-should-panic` is not"},
        RefusedRow{"format_json", {"--format", "json"}, "`--format json` is not supported"},
        RefusedRow{"format_junit", {"--format=junit"}, "`--format junit` is not supported"},
        RefusedRow{"unknown_unstable", {"-Z", "everything"}, "unknown unstable option `everything`"},
        RefusedRow{"case_timeout_unswitched", {"--case-timeout", "1"}, "only accepted with `-Z unstable-options`"},
        RefusedRow{"zero_case_timeout", {"-Zunstable-options", "--case-timeout=0"}, "--case-timeout"},
        RefusedRow{"word_case_timeout", {"-Z", "unstable-options", "--case-timeout", "soon"}, "--case-timeout"},
        RefusedRow{"bad_case_timeout_variable", {}, "NATIVE_VESK_CASE_TIMEOUT", {{"NATIVE_VESK_CASE_TIMEOUT", "1.5"}}},
        RefusedRow{"bad_thread_variable", {}, "NATIVE_VESK_TEST_THREADS", {{"NATIVE_VESK_TEST_THREADS", "lots"}}},
        RefusedRow{"zero_thread_variable", {}, "NATIVE_VESK_TEST_THREADS", {{"NATIVE_VESK_TEST_THREADS", "0"}}},
        RefusedRow{"unwritable_logfile", {"--logfile", "/nonexistent-dir/log"}, "/nonexistent-dir/log"}),
    [](const auto& info) { return info.param.label; });

TEST(CommandLine, AcceptsEveryOptionInBothValueForms) {
  // Mixes `--name value` with `--name=value`, and gives `--skip` once in each form because it may
  // be repeated. Whatever follows a bare `--` is a filter even if it starts with dashes, so
  // `--second` must not be refused as an unknown option.
  const std::vector<std::string> args{
      "first",       "--include-ignored", "--test",          "--bench",  "--list",
      "--logfile",   "run.log",           "--nocapture",     "--test-threads=3",
      "--skip",      "slow",              "--skip=flaky",    "-q",       "--exact",
      "--color",     "never",             "--format=pretty", "--show-output", "--",
      "--second"};
  const auto parsed = harness::parse_options(args);
  // The streamed message is evaluated only when the assertion fails, so std::get does not ask for
  // the error while the variant holds options.
  ASSERT_TRUE(std::holds_alternative<harness::Options>(parsed))
      << std::get<harness::CommandLineError>(parsed).reason;
  const auto& options = std::get<harness::Options>(parsed);
  // Filters and skips keep the order in which they were given.
  EXPECT_EQ(options.filters, (std::vector<std::string>{"first", "--second"}));
  EXPECT_EQ(options.skips, (std::vector<std::string>{"slow", "flaky"}));
  EXPECT_TRUE(options.include_ignored && options.tests && options.benches && options.list);
  EXPECT_TRUE(options.no_capture && options.quiet && options.exact && options.show_output);
  // `--include-ignored` must not also set the ignored-only choice; the two options exclude each
  // other.
  EXPECT_FALSE(options.ignored_only || options.help);
  EXPECT_EQ(options.logfile, "run.log");
  EXPECT_EQ(options.test_threads, 3U);
  EXPECT_EQ(options.color, harness::ColorChoice::never);
  // An explicit --format wins over -q.
  EXPECT_EQ(harness::report_format(options), harness::ReportFormat::pretty);
}

// In the second list the switch comes after the option that needs it, so a parser cannot refuse
// `--case-timeout` until it has read the whole line. The lists also cover the joined and separate
// forms of both options.
TEST(CommandLine, CaseTimeoutBehindTheUnstableSwitch) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-Z", "unstable-options", "--case-timeout", "7"},
        std::vector<std::string>{"--case-timeout=7", "-Zunstable-options"}}) {
    const auto parsed = harness::parse_options(args);
    ASSERT_TRUE(std::holds_alternative<harness::Options>(parsed))
        << std::get<harness::CommandLineError>(parsed).reason;
    const auto& options = std::get<harness::Options>(parsed);
    EXPECT_TRUE(options.unstable);
    // The bare number counts seconds: `7` must give seconds(7).
    EXPECT_EQ(options.case_timeout, std::chrono::seconds(7));
  }
}

TEST(CommandLine, HelpListsEveryOptionAndRunsNothing) {
  bodies_run = 0;
  for (const auto* flag : {"-h", "--help"}) {
    // Both spellings must print exactly the usage text, with status 0 and nothing on stderr. The
    // counter is reset once before the loop, so the check after it covers both runs.
    const auto run = run_harness_on(counted_table, {{flag}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, harness::usage_text());
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(bodies_run, 0);
  // This list is kept by hand: an option added to the usage text is checked here only once it is
  // added to the list too.
  for (const auto* option :
       {"--include-ignored", "--ignored", "--test", "--bench", "--list", "-h", "--help",
        "--logfile", "--no-capture", "--nocapture", "--test-threads", "--skip", "-q", "--quiet",
        "--exact", "--color", "--format", "--show-output", "NATIVE_VESK_TEST_THREADS"}) {
    EXPECT_NE(harness::usage_text().find(option), std::string_view::npos) << option;
  }
}

// No `--color` is given in these runs, so the outcome rests on the terminal flag and NO_COLOR
// alone.
TEST(CommandLine, ColorAutoFollowsTerminalAndNoColor) {
  struct Row {
    bool terminal;
    std::map<std::string, std::string> env;
    bool colored;
  };
  // Colour needs a terminal and no NO_COLOR value. The last row sets the variable to an empty
  // string, which counts as not set, so colour stays on.
  for (const auto& row : {Row{true, {}, true}, Row{false, {}, false},
                          Row{true, {{"NO_COLOR", "1"}}, false}, Row{true, {{"NO_COLOR", ""}}, true}}) {
    RunSetup setup{{}, row.env, row.terminal};
    const auto run = run_harness_on(counted_table, setup);
    // Looks for `ok` between the ANSI codes for green and reset. Comparing the result with
    // `row.colored` checks presence and absence in one line.
    EXPECT_EQ(run.out.find("\x1b[32mok\x1b[0m") != std::string::npos, row.colored) << run.out;
  }
}

}  // namespace
}  // namespace harness_test
