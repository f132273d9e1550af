// The command line: what it accepts and what it refuses before any case runs.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "harness/run/entry.hpp"
#include "harness/run/options.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using test_common::named_case;

// Counts how often the body of the one case in counted_table has run. The tests in this file share
// it, and some of them really run the case, so a test that expects 0 sets it to 0 first. Being
// atomic, it may be raised from whichever thread runs the body.
std::atomic<int> bodies_run{0};

// The table holds a single case on purpose: the shuffle test below looks for "running 1 test" in
// the output, and the refused rows with the filter word "counted" are written against this name.
const harness::CaseDesc counted_table[] = {
    named_case("counted_case", [](const harness::CaseContext&) { ++bodies_run; }),
};

// One command line that must be refused. The label becomes part of the test's name, so it has to
// be unique within the suite and made of letters, digits and underscores. The environment comes
// last with an empty default, so rows that set no variable can leave it out.
struct RefusedRow {
  std::string label;
  std::vector<std::string> args;
  std::string reason_part;
  std::map<std::string, std::string> env = {};
};

// Builds the whole message for a bad --repeat value, with the value repeated as it was typed. The
// rows try 0 and 100001, the nearest numbers outside the range on either side.
std::string bad_rounds(const std::string& value) {
  return "argument for --repeat must be a number from 1 to 100000 (was " + value + ")";
}

// The same for --repeat-for. A row passes its value unchanged, so "1001h" has to come back as
// "(was 1001h)" and not as a converted number of seconds.
std::string bad_duration(const std::string& value) {
  return "argument for --repeat-for must be a duration such as 90s, 10m or 2h, at most 1000h "
         "(was " + value + ")";
}

class RefusedCommandLine : public testing::TestWithParam<RefusedRow> {};

// Sends a row through a whole harness run instead of the parser alone, because some refusals
// depend on more than the arguments: a bad variable in the environment, a log file that cannot be
// opened, or a program without an exploration.
TEST_P(RefusedCommandLine, ExitsWithErrorBeforeAnyCaseRuns) {
  const auto& row = GetParam();
  bodies_run = 0;
  const auto run = run_harness_on(counted_table, {row.args, row.env});
  EXPECT_EQ(run.status, 101);
  // A search from the end that may start no later than index 0 can match only at the very
  // beginning, so this is a prefix check.
  EXPECT_EQ(run.err.rfind("error: ", 0), 0U) << run.err;
  // The first newline must also be the last character, which allows exactly one line. For empty
  // text both sides would be npos and compare equal; the prefix check above is what catches a
  // silent refusal.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_NE(run.err.find(row.reason_part), std::string::npos) << run.err;
  // Not even the "running 1 test" heading may have been printed by the time the line is refused.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(bodies_run, 0);
}

// An unstable option appears without the switch to test the gate, and rows about its value add the
// switch so that the value check is reached. The seed 18446744073709551616 is 2^64, one more than
// 64 bits hold. Options given twice are refused even when spelled differently, as with -q and
// --quiet. The rows explore_without_exploration and explore_bad_poll_limit have the same
// arguments, so a bad poll limit must be reported ahead of the missing exploration.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedCommandLine,
    testing::Values(
        RefusedRow{"zero_threads", {"--test-threads", "0"}, "--test-threads"},
        RefusedRow{"word_threads", {"--test-threads=two"}, "--test-threads"},
        RefusedRow{"signed_threads", {"--test-threads", "-3"}, "--test-threads"},
        RefusedRow{"empty_threads", {"--test-threads="}, "--test-threads"},
        RefusedRow{"bad_color", {"--color", "blue"}, "--color"},
        RefusedRow{"bad_format", {"--format=xml"}, "--format"},
        RefusedRow{"bad_format_with_switch", {"-Zunstable-options", "--format=xml"}, "pretty, terse, json or junit"},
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
        RefusedRow{"fail_fast", {"--fail-fast"}, "`--fail-fast` is unstable and needs `-Z unstable-options`"},
        RefusedRow{"shuffle", {"--shuffle"}, "`--shuffle` is unstable and needs `-Z unstable-options`"},
        RefusedRow{"shuffle_seed", {"--shuffle-seed", "7"}, "`--shuffle-seed` is unstable and needs"},
        RefusedRow{"report_time", {"--report-time"}, "`--report-time` is unstable and needs"},
        RefusedRow{"ensure_time", {"--ensure-time"}, "`--ensure-time` is unstable and needs"},
        RefusedRow{"in_process", {"--force-run-in-process"}, "`--force-run-in-process` is unstable"},
        RefusedRow{"should_fail", {"--exclude-should-panic"}, "`--exclude-should-panic` is unstable"},
        RefusedRow{"format_json", {"--format", "json"}, "`--format json` is unstable and needs `-Z unstable-options`"},
        RefusedRow{"format_junit", {"--format=junit"}, "`--format junit` is unstable and needs"},
        RefusedRow{"bad_switch", {"-Z", "stable"}, "the only value `-Z` accepts is `unstable-options` (was stable)"},
        RefusedRow{"bad_joined_switch", {"-Zfast", "--fail-fast"}, "`unstable-options` (was fast)"},
        RefusedRow{"switch_without_value", {"-Z"}, "`-Z` needs a value"},
        RefusedRow{"switch_twice", {"-Z", "unstable-options", "-Zunstable-options"}, "`-Z` was given more than once"},
        RefusedRow{"seed_word", {"-Zunstable-options", "--shuffle-seed", "abc"}, "--shuffle-seed must be a number"},
        RefusedRow{"seed_negative", {"-Zunstable-options", "--shuffle-seed=-1"}, "--shuffle-seed must be a number"},
        RefusedRow{"seed_too_big", {"-Zunstable-options", "--shuffle-seed", "18446744073709551616"}, "(was 18446744073709551616)"},
        RefusedRow{"seed_empty", {"-Zunstable-options", "--shuffle-seed="}, "--shuffle-seed must be a number"},
        RefusedRow{"seed_variable", {"-Zunstable-options"}, "NATIVE_VESK_TEST_SHUFFLE_SEED must be a number", {{"NATIVE_VESK_TEST_SHUFFLE_SEED", "x1"}}},
        RefusedRow{"thresholds_one_number", {"-Zunstable-options", "--ensure-time"}, "NATIVE_VESK_TEST_TIME_INTEGRATION must be WARN_MS,CRITICAL_MS", {{"NATIVE_VESK_TEST_TIME_INTEGRATION", "500"}}},
        RefusedRow{"thresholds_words", {"-Zunstable-options", "--report-time"}, "NATIVE_VESK_TEST_TIME_INTEGRATION", {{"NATIVE_VESK_TEST_TIME_INTEGRATION", "a,b"}}},
        RefusedRow{"thresholds_reversed", {"-Zunstable-options", "--ensure-time"}, "(was 900,100)", {{"NATIVE_VESK_TEST_TIME_INTEGRATION", "900,100"}}},
        RefusedRow{"thresholds_extra", {"-Zunstable-options", "--ensure-time"}, "NATIVE_VESK_TEST_TIME_INTEGRATION", {{"NATIVE_VESK_TEST_TIME_INTEGRATION", "1,2,3"}}},
        RefusedRow{"thresholds_negative", {"-Zunstable-options", "--ensure-time"}, "NATIVE_VESK_TEST_TIME_INTEGRATION", {{"NATIVE_VESK_TEST_TIME_INTEGRATION", "-1,5"}}},
        RefusedRow{"case_timeout", {"--case-timeout", "1"}, "`--case-timeout` is unstable and needs"},
        RefusedRow{"junit_path", {"--junit-path", "r.xml"}, "`--junit-path` is unstable and needs"},
        RefusedRow{"json_path", {"--json-path=r.json"}, "`--json-path` is unstable and needs"},
        RefusedRow{"zero_case_timeout", {"-Zunstable-options", "--case-timeout=0"}, "--case-timeout"},
        RefusedRow{"word_case_timeout", {"-Z", "unstable-options", "--case-timeout", "soon"}, "--case-timeout"},
        RefusedRow{"bad_case_timeout_variable", {}, "NATIVE_VESK_CASE_TIMEOUT", {{"NATIVE_VESK_CASE_TIMEOUT", "1.5"}}},
        RefusedRow{"bad_thread_variable", {}, "NATIVE_VESK_TEST_THREADS", {{"NATIVE_VESK_TEST_THREADS", "lots"}}},
        RefusedRow{"zero_thread_variable", {}, "NATIVE_VESK_TEST_THREADS", {{"NATIVE_VESK_TEST_THREADS", "0"}}},
        RefusedRow{"unwritable_logfile", {"--logfile", "/nonexistent-dir/log"}, "/nonexistent-dir/log"},
        RefusedRow{"repeat", {"--repeat", "2"}, "the option `--repeat` is unstable and needs `-Z unstable-options`"},
        RefusedRow{"keep_homes", {"--keep-homes"}, "the option `--keep-homes` is unstable and needs"},
        RefusedRow{"zero_rounds", {"-Zunstable-options", "--repeat", "0"}, bad_rounds("0")},
        RefusedRow{"too_many_rounds", {"-Zunstable-options", "--repeat", "100001"}, bad_rounds("100001")},
        RefusedRow{"negative_rounds", {"-Zunstable-options", "--repeat", "-3"}, bad_rounds("-3")},
        RefusedRow{"word_rounds", {"-Zunstable-options", "--repeat", "2x"}, bad_rounds("2x")},
        RefusedRow{"zero_duration", {"-Zunstable-options", "--repeat-for", "0s"}, bad_duration("0s")},
        RefusedRow{"unitless_duration", {"-Zunstable-options", "--repeat-for", "90"}, bad_duration("90")},
        RefusedRow{"days_duration", {"-Zunstable-options", "--repeat-for", "10d"}, bad_duration("10d")},
        RefusedRow{"negative_duration", {"-Zunstable-options", "--repeat-for", "-5m"}, bad_duration("-5m")},
        RefusedRow{"fraction_duration", {"-Zunstable-options", "--repeat-for", "1.5h"}, bad_duration("1.5h")},
        RefusedRow{"too_long_duration", {"-Zunstable-options", "--repeat-for", "1001h"}, bad_duration("1001h")},
        RefusedRow{"unit_alone_duration", {"-Zunstable-options", "--repeat-for", "s"}, bad_duration("s")},
        RefusedRow{"repeat_beside_repeat_for", {"-Zunstable-options", "--repeat-for", "10m", "--repeat", "3"}, "the options `--repeat` and `--repeat-for` cannot be used together"},
        RefusedRow{"explore_unstable", {"--explore"}, "`--explore` is unstable and needs"},
        RefusedRow{"explore_seed_alone", {"-Zunstable-options", "--explore-seed", "3"}, "the option `--explore-seed` needs `--explore`"},
        RefusedRow{"explore_with_filter", {"-Zunstable-options", "--explore", "counted"}, "`--explore` runs no case and takes no filter words"},
        RefusedRow{"explore_with_report_file", {"-Zunstable-options", "--explore", "--junit-path", "r.xml"}, "takes no `--junit-path`"},
        RefusedRow{"explore_without_exploration", {"-Zunstable-options", "--explore"}, "this program has no exploration"},
        RefusedRow{"explore_bad_poll_limit", {"-Zunstable-options", "--explore"}, "NATIVE_VESK_EXPLORE_POLL_LIMIT must be a number of seconds > 0 (was 0)", {{"NATIVE_VESK_EXPLORE_POLL_LIMIT", "0"}}},
        RefusedRow{"explore_seed_bad", {"-Zunstable-options", "--explore", "--explore-seed", "x"}, "argument for --explore-seed must be a number"}),
    [](const auto& info) { return info.param.label; });

TEST(CommandLine, AcceptsEveryOptionInBothValueForms) {
  // Values come both joined with "=" and as the next argument, and --skip is given in both forms
  // because it may be repeated. After the bare "--" nothing is an option any more, which is why
  // "--second" ends up among the filters.
  const std::vector<std::string> args{
      "first",       "--include-ignored", "--test",          "--bench",  "--list",
      "--logfile",   "run.log",           "--nocapture",     "--test-threads=3",
      "--skip",      "slow",              "--skip=flaky",    "-q",       "--exact",
      "--color",     "never",             "--format=pretty", "--show-output", "--",
      "--second"};
  const auto parsed = harness::parse_options(args);
  // The message after << is evaluated only when the assertion fails. That matters because std::get
  // on the alternative the variant does not hold throws. A failure also leaves the test here, so
  // the std::get for the options below cannot throw.
  ASSERT_TRUE(std::holds_alternative<harness::Options>(parsed))
      << std::get<harness::CommandLineError>(parsed).reason;
  const auto& options = std::get<harness::Options>(parsed);
  // Filters and skips keep the order of the command line, also across the two value forms and the
  // "--".
  EXPECT_EQ(options.filters, (std::vector<std::string>{"first", "--second"}));
  EXPECT_EQ(options.skips, (std::vector<std::string>{"slow", "flaky"}));
  EXPECT_TRUE(options.include_ignored && options.tests && options.benches && options.list);
  EXPECT_TRUE(options.no_capture && options.quiet && options.exact && options.show_output);
  // Checks that --include-ignored does not also set the flag for running ignored cases alone; the
  // two options are refused together in the rows above.
  EXPECT_FALSE(options.ignored_only || options.help);
  EXPECT_EQ(options.logfile, "run.log");
  EXPECT_EQ(options.test_threads, 3U);
  EXPECT_EQ(options.color, harness::ColorChoice::never);
  // An explicit --format wins over -q.
  EXPECT_EQ(harness::report_format(options), harness::ReportFormat::pretty);
}

// Each unstable option is accepted with the switch, wherever the switch stands.
struct UnstableRow {
  std::string label;
  std::vector<std::string> args;
  // A plain function pointer, so the lambdas in the rows must capture nothing. It gets the parsed
  // options and tells whether this row's option left its mark.
  bool (*holds)(const harness::Options&);
};

class UnstableOption : public testing::TestWithParam<UnstableRow> {};

// Parses the row three times: with the switch in front, with it at the end, and without it. With
// the switch last, the parser has met the unstable option before it can know that the option is
// allowed, so it must not refuse it on sight.
TEST_P(UnstableOption, IsAcceptedWithTheSwitchOnly) {
  const auto& row = GetParam();
  for (const bool switch_first : {true, false}) {
    // A fresh copy for each pass, since the insert would otherwise leave the first switch in place
    // and a second one is refused as a duplicate.
    auto args = row.args;
    args.insert(switch_first ? args.begin() : args.end(), "-Zunstable-options");
    const auto parsed = harness::parse_options(args);
    ASSERT_TRUE(std::holds_alternative<harness::Options>(parsed))
        << std::get<harness::CommandLineError>(parsed).reason;
    const auto& options = std::get<harness::Options>(parsed);
    EXPECT_TRUE(options.unstable_options);
    EXPECT_TRUE(row.holds(options));
  }
  const auto without = harness::parse_options(row.args);
  ASSERT_TRUE(std::holds_alternative<harness::CommandLineError>(without));
  // Looks for the spaced form "-Z unstable-options", which is how the message writes the switch,
  // although the test itself passes the joined form.
  EXPECT_NE(std::get<harness::CommandLineError>(without).reason.find("-Z unstable-options"),
            std::string::npos);
}

// The two seed rows are the ends of the accepted range: 0, and 18446744073709551615, which is 2^64
// - 1. The next number up is among the refused rows.
INSTANTIATE_TEST_SUITE_P(
    Options, UnstableOption,
    testing::Values(
        UnstableRow{"fail_fast", {"--fail-fast"}, [](const harness::Options& o) { return o.fail_fast; }},
        UnstableRow{"case_timeout", {"--case-timeout", "7"},
                    [](const harness::Options& o) { return o.case_timeout == std::chrono::seconds(7); }},
        UnstableRow{"shuffle", {"--shuffle"}, [](const harness::Options& o) { return o.shuffle; }},
        UnstableRow{"shuffle_seed", {"--shuffle-seed", "18446744073709551615"},
                    [](const harness::Options& o) { return o.shuffle_seed == 18446744073709551615ULL; }},
        UnstableRow{"shuffle_seed_zero", {"--shuffle-seed=0"},
                    [](const harness::Options& o) { return o.shuffle_seed == 0U; }},
        UnstableRow{"report_time", {"--report-time"}, [](const harness::Options& o) { return o.report_time; }},
        UnstableRow{"ensure_time", {"--ensure-time"}, [](const harness::Options& o) { return o.ensure_time; }},
        UnstableRow{"should_fail", {"--exclude-should-panic"},
                    [](const harness::Options& o) { return o.exclude_should_panic; }},
        UnstableRow{"in_process", {"--force-run-in-process"},
                    // Accepted and recorded nowhere: cases always run in process.
                    [](const harness::Options& o) { return o.unstable_options; }},
        UnstableRow{"json", {"--format", "json"},
                    [](const harness::Options& o) { return o.format == harness::ReportFormat::json; }},
        UnstableRow{"junit", {"--format=junit"},
                    [](const harness::Options& o) { return o.format == harness::ReportFormat::junit; }}),
    [](const auto& info) { return info.param.label; });

TEST(CommandLine, ShuffleVariablesCountOnlyBehindTheSwitch) {
  // "junk" is no number, and with the switch a bad seed variable ends the run with an error. A run
  // that succeeds with it therefore shows that the variable was ignored.
  const std::map<std::string, std::string> env{{"NATIVE_VESK_TEST_SHUFFLE", "1"},
                                               {"NATIVE_VESK_TEST_SHUFFLE_SEED", "junk"}};
  const auto stable = run_harness_on(counted_table, {{}, env});
  EXPECT_EQ(stable.status, 0) << stable.err;
  // The newline directly after "1 test" rules out a shuffle note on this line.
  EXPECT_NE(stable.out.find("\nrunning 1 test\n"), std::string::npos) << stable.out;
  // The bad seed is left out here, so the harness has to find a seed by itself. The test cannot
  // know its value and checks the heading only up to "shuffle seed: ".
  const auto unstable = run_harness_on(counted_table, {{"-Zunstable-options"},
                                                      {{"NATIVE_VESK_TEST_SHUFFLE", "1"}}});
  EXPECT_EQ(unstable.status, 0) << unstable.err;
  EXPECT_NE(unstable.out.find("\nrunning 1 test (shuffle seed: "), std::string::npos) << unstable.out;
}

TEST(CommandLine, HelpRunsNothing) {
  bodies_run = 0;
  for (const auto* flag : {"-h", "--help"}) {
    const auto run = run_harness_on(counted_table, {{flag}});
    EXPECT_EQ(run.status, 0);
    // Compares the entire output, so nothing may be printed before or after the help, such as a
    // heading for the run.
    EXPECT_EQ(run.out, harness::usage_text());
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(bodies_run, 0);
}

// The option spellings the guides' option tables document: every `-...`
// word that begins a code span in the first cell of a row of a table headed
// "| option | meaning |", in any page under docs/.
void collect_documented_options(std::istream& page, std::set<std::string>& found) {
  bool in_table = false;
  for (std::string line; std::getline(page, line);) {
    // The heading must match to the character; a table with other spacing or column names is
    // passed over without a message.
    if (line == "| option | meaning |") {
      in_table = true;
      continue;
    }
    // The first line that does not start with a bar ends the table. The dashed line under the
    // heading does start with one and is read as a row, but it has no code span and adds nothing.
    if (!line.starts_with('|')) in_table = false;
    if (!in_table) continue;
    // The first cell ends at the first '|' that is not escaped.
    std::size_t end = 1;
    while (end < line.size() && !(line[end] == '|' && line[end - 1] != '\\')) ++end;
    // Leaves out both bars. For "| `-q`, `--quiet` | Less |" the loop stops with end at 18, and
    // the 17 characters from index 1 are the cell with both spans in it.
    const std::string cell = line.substr(1, end - 1);
    for (auto open = cell.find('`'); open != std::string::npos;) {
      const auto close = cell.find('`', open + 1);
      // A backtick without a partner ends the search in this cell; the spans found before it stay.
      if (close == std::string::npos) break;
      const std::string span = cell.substr(open + 1, close - open - 1);
      // Drops a placeholder for the value: "--skip WORD" gives "--skip". Without a space, find
      // returns npos and the whole span is kept.
      const std::string word = span.substr(0, span.find(' '));
      if (word.starts_with('-')) found.insert(word);
      // Continues behind the closing backtick, which would otherwise be taken for the opening one
      // of the next span.
      open = cell.find('`', close + 1);
    }
  }
}

// Reads the .md files directly inside the folder, without going into subfolders. If the folder
// cannot be opened, the error code is set and the loop has no entries, so the failure is reported
// after the loop.
std::set<std::string> options_in_docs() {
  std::set<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(HARNESS_TEST_DOCS, error)) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream page(entry.path());
    EXPECT_TRUE(page) << entry.path();
    collect_documented_options(page, found);
  }
  EXPECT_FALSE(error) << HARNESS_TEST_DOCS << ": " << error.message();
  return found;
}

// A value each option that takes one accepts; empty for a flag.
const std::map<std::string, std::string> sample_values{
    {"--logfile", "log"},        {"--test-threads", "2"},     {"--skip", "x"},
    {"--color", "never"},        {"--format", "terse"},       {"-Z", "unstable-options"},
    {"--shuffle-seed", "3"},     {"--case-timeout", "5"},     {"--repeat", "3"},
    {"--repeat-for", "10m"},     {"--junit-path", "r.xml"},   {"--json-path", "r.json"},
    {"--expectations", "e.txt"}, {"--update-expectations", "e.txt"},
    {"--explore-seed", "7"}};

// Width of the left column in the help: descriptions start at index 24, so index 23 is a space on
// a line whose names fit.
constexpr std::size_t help_column = 24;

// The option names --help shows: the left column of each option's line, and
// the other spellings it names as "(also ...)".
std::set<std::string> options_in_help(const std::string& help) {
  // A set, so a spelling that the help shows in several places counts once and the result can be
  // compared directly with the documented set.
  std::set<std::string> found;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start != std::string::npos && line[start] == '-') {
      // The names end where the help column begins, or with the line.
      const bool described = line.size() > help_column && line[help_column - 1] == ' ';
      // With a start of 4 and a description on the line, this takes the 20 characters from index 4
      // to 23. When the names run past the column, index 23 is normally not a space and the whole
      // line is read.
      std::istringstream words(line.substr(start, described ? help_column - start : line.npos));
      for (std::string word; words >> word;) {
        if (word.ends_with(',')) word.pop_back();
        // Words without a leading dash are placeholders for values and are not collected.
        if (word.starts_with('-')) found.insert(word);
      }
    }
    // Runs for every line, also those that do not begin with an option, since a description may
    // continue on a line of its own.
    for (auto at = line.find("(also -"); at != std::string::npos; at = line.find("(also -", at + 1)) {
      // "(also " is 6 characters long, so the name starts at the dash. In "(also --no-capture)"
      // with at 0, the bracket closes at 18 and 18 - 0 - 6 gives the 12 characters of the name.
      const auto name = line.substr(at + 6, line.find(')', at) - at - 6);
      found.insert(name);
    }
  }
  return found;
}

// Tells whether the parser takes this option, without running anything. An empty value means that
// the option is passed as a flag with no value after it.
bool accepted(const std::string& option, const std::string& value) {
  std::vector<std::string> args;
  // The switch is added for stable options too, where it does no harm. It is left out when -Z is
  // itself the option being tried, because giving it twice is refused.
  if (!option.starts_with("-Z")) args.emplace_back("-Zunstable-options");
  // An option that only goes with another is given with it.
  if (option == "--explore-seed") args.emplace_back("--explore");
  args.push_back(option);
  if (!value.empty()) args.push_back(value);
  return std::holds_alternative<harness::Options>(harness::parse_options(args));
}

// The help is made from the parser's table: what it shows is what the parser
// accepts, and that is what the guides document, no more and no less.
TEST(CommandLine, EveryDocumentedSpellingIsAcceptedAndEveryAcceptedOneDocumented) {
  const std::set<std::string> documented = options_in_docs();
  // Without this check an empty set, from moved pages or a changed table heading, would let the
  // loop below pass without trying a single option.
  ASSERT_GT(documented.size(), 30U) << "the guides' option tables were not found";
  for (const auto& option : documented) {
    const auto sample = sample_values.find(option);
    // An option that is missing from sample_values is tried as a flag. A new option that takes a
    // value therefore needs an entry there, or this line fails for it.
    EXPECT_TRUE(accepted(option, sample == sample_values.end() ? "" : sample->second)) << option;
  }
  // Set equality works in both directions: an option missing from the guides fails here just as
  // one missing from the help does.
  EXPECT_EQ(options_in_help(harness::usage_text()), documented);
  // A spelling the parser refuses is not taken for one it accepts.
  EXPECT_FALSE(accepted("--keep-home", ""));
}

// Every variable a run asks for is in the help, which names no other.
TEST(CommandLine, HelpShowsEveryVariableTheHarnessReads) {
  std::set<std::string> asked;
  std::ostringstream out;
  std::ostringstream err;
  // The lookup stands in for the environment: it notes each name it is asked for and answers that
  // the variable is not set, so the run does not depend on the machine's own variables.
  const harness::IoContext io{out, err, [&asked](std::string_view name) {
                                asked.emplace(name);
                                return std::optional<std::string>();
                              }};
  // Some variables count only behind an option: the shuffle ones need the switch, and the time
  // limits are read for --report-time. Without these arguments they might not be asked for and
  // would be missing from the set.
  const std::vector<std::string> args{"-Zunstable-options", "--report-time"};
  EXPECT_EQ(harness::run_harness(args, counted_table, io), 0) << err.str();
  // An exploration reads its own.
  harness::IoContext exploring = io;
  // The copy keeps the recording lookup, so this run adds its names to the same set. The explorer
  // does nothing but succeed; without one, --explore is refused.
  exploring.explorer = [](const harness::ExploreRequest&, std::ostream&, std::ostream&) { return 0; };
  const std::vector<std::string> explore_args{"-Zunstable-options", "--explore"};
  EXPECT_EQ(harness::run_harness(explore_args, counted_table, exploring), 0) << err.str();
  // Counts the different names over both runs. It has to change along with the harness when a
  // variable is added or removed.
  EXPECT_EQ(asked.size(), 9U);
  const std::string help = harness::usage_text();
  // If the heading were missing, find would return npos and substr would throw, which fails the
  // test.
  const auto environment = help.substr(help.find("\nEnvironment:\n"));
  std::set<std::string> listed;
  std::istringstream lines(environment);
  for (std::string line; std::getline(lines, line);) {
    // A variable's line is indented by exactly four spaces; a deeper indent marks the continuation
    // of a description and is skipped. The name runs from index 4 to the next space.
    if (line.starts_with("    ") && line[4] != ' ') listed.insert(line.substr(4, line.find(' ', 4) - 4));
  }
  EXPECT_EQ(listed, asked);
}

TEST(CommandLine, ColorAutoFollowsTerminalAndNoColor) {
  struct Row {
    bool terminal;
    std::map<std::string, std::string> env;
    bool colored;
  };
  // The last two rows differ only in the value of NO_COLOR: "1" turns the colors off on a
  // terminal, while an empty value counts as not set and leaves them on.
  for (const auto& row : {Row{true, {}, true}, Row{false, {}, false},
                          Row{true, {{"NO_COLOR", "1"}}, false}, Row{true, {{"NO_COLOR", ""}}, true}}) {
    // No --color argument is given, so the harness's default choice is what gets tested.
    RunSetup setup{{}, row.env, row.terminal};
    const auto run = run_harness_on(counted_table, setup);
    // Looks for "ok" between the terminal codes for green and for reset. Comparing the result with
    // the row's flag covers both the colored and the plain cases in one check.
    EXPECT_EQ(run.out.find("\x1b[32mok\x1b[0m") != std::string::npos, row.colored) << run.out;
  }
}

}  // namespace
}  // namespace harness_test
