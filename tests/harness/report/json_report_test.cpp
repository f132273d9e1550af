// The json report: every line parses, keys stand in their fixed order, and
// each case has its "started" and result events, also shuffled and with
// several workers; the listing's discovery events.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_cases.hpp"
#include "harness_run.hpp"

namespace harness_test {
namespace {

using nlohmann::ordered_json;

// Takes the report one event per line, each padded as "{ ... }". An empty line, or case output
// that strayed onto stdout, fails the padding check and then the parse.
std::vector<ordered_json> parse_lines(const std::string& out) {
  std::vector<ordered_json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("{ ") && line.ends_with(" }")) << line;
    events.push_back(ordered_json::parse(line));  // throws, failing the test, if it does not parse
  }
  return events;
}

// Gives the keys in the order they were written, which ordered_json keeps. The plain json type
// would sort them, and a wrong order would go unseen.
std::vector<std::string> keys(const ordered_json& event) {
  std::vector<std::string> names;
  for (const auto& item : event.items()) names.push_back(item.key());
  return names;
}

// One way to run the same table. The label becomes the end of the gtest name, so it may hold only
// letters, digits and underscores; the arguments go after the common ones.
struct JsonRunRow {
  std::string label;
  std::vector<std::string> extra_args;
};

// The parameterised tests are listed under Runs/JsonReport, apart from the plain tests below that
// share the name and do not use this fixture.
class JsonReport : public testing::TestWithParam<JsonRunRow> {};

// Checks only what holds in whatever order the cases run, since the rows differ in worker count
// and shuffling.
TEST_P(JsonReport, HasOneStartAndOneResultPerCase) {
  RunSetup setup{{"-Zunstable-options", "--format", "json"}};
  setup.args.insert(setup.args.end(), GetParam().extra_args.begin(), GetParam().extra_args.end());
  const auto run = run_harness_on(report_table(), setup);
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "");
  const auto events = parse_lines(run.out);
  // One suite start, two events per case and one suite end: 1 + 2 * 5 + 1 = 12 for the five cases.
  // It is an ASSERT because the code below takes the first and last events.
  ASSERT_EQ(events.size(), 1 + 2 * report_table().size() + 1) << run.out;

  EXPECT_EQ(events.front()["type"], "suite");
  EXPECT_EQ(events.front()["event"], "started");
  EXPECT_EQ(events.front()["test_count"], report_table().size());
  const auto& last = events.back();
  // Without --fail-fast the closing event has no "not_run" key.
  EXPECT_EQ(keys(last), (std::vector<std::string>{"type", "event", "passed", "failed", "ignored",
                                                   "measured", "filtered_out", "exec_time"}));
  EXPECT_EQ(last["event"], "failed");
  // alpha and delta pass, beta and gamma fail and epsilon is ignored: 2 + 2 + 1 accounts for all
  // five.
  EXPECT_EQ(last["passed"], 2);
  EXPECT_EQ(last["failed"], 2);
  EXPECT_EQ(last["ignored"], 1);
  EXPECT_TRUE(last["exec_time"].is_number());

  // With several workers the events of different cases may interleave, so they are gathered by
  // name. Within a name they keep the order they came in, which makes index 0 the start and index
  // 1 the result.
  std::map<std::string, std::vector<ordered_json>> by_case;
  // The bounds leave out the first and last events, which are the suite's own.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["type"], "test");
    by_case[events[i]["name"]].push_back(events[i]);
  }
  const std::map<std::string, std::string> outcome{{"alpha_passes", "ok"},
                                                   {"beta_fails", "failed"},
                                                   {"delta_prints", "ok"},
                                                   {"epsilon_ignored", "ignored"},
                                                   {"gamma_throws", "failed"}};
  // Equal sizes, together with outcome.at throwing on a name it does not hold, mean that the
  // report names exactly these five cases.
  ASSERT_EQ(by_case.size(), outcome.size());
  for (const auto& [name, pair] : by_case) {
    ASSERT_EQ(pair.size(), 2U) << name;
    // A start event has "event" before "name"; in a result event "name" comes first, as the check
    // on beta_fails below shows.
    EXPECT_EQ(keys(pair[0]), (std::vector<std::string>{"type", "event", "name"})) << name;
    EXPECT_EQ(pair[0]["event"], "started") << name;
    EXPECT_EQ(pair[1]["event"], outcome.at(name)) << name;
    // Times appear in results only when --report-time asks for them.
    EXPECT_FALSE(pair[1].contains("exec_time")) << name;
  }
  EXPECT_EQ(keys(by_case["beta_fails"][1]),
            (std::vector<std::string>{"type", "name", "event", "stdout"}));
  const std::string beta_stdout = by_case["beta_fails"][1]["stdout"];
  // What the case printed comes first, then the failure in the same string. The prefix stops
  // before the failure's location, so the check does not depend on where the case stands in its
  // source.
  EXPECT_TRUE(beta_stdout.starts_with("checking beta\nthread 'beta_fails' failed at ")) << beta_stdout;
  EXPECT_NE(beta_stdout.find("\nbeta broke\n"), std::string::npos) << beta_stdout;
  EXPECT_EQ(by_case["epsilon_ignored"][1]["message"], "needs a network");
  // delta_prints does print, but a passing case's captured output is left out of its result.
  EXPECT_FALSE(by_case["delta_prints"][1].contains("stdout"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, JsonReport,
    testing::Values(JsonRunRow{"one_worker", {"--test-threads", "1"}},
                    JsonRunRow{"three_workers", {"--test-threads", "3"}},
                    JsonRunRow{"shuffled", {"--shuffle-seed", "42", "--test-threads", "2"}}),
    [](const auto& info) { return info.param.label; });

// Each case --fail-fast kept from its turn has a "not_run" event of its own,
// and the suite's event counts them.
TEST(JsonReport, CasesFailFastKeptFromTheirTurnAreNotRun) {
  // One worker makes the outcome certain: alpha passes, beta fails, and the three cases after them
  // never start.
  const auto run = run_harness_on(report_table(), {{"-Zunstable-options", "--format", "json",
                                                    "--test-threads", "1", "--fail-fast"}});
  EXPECT_EQ(run.status, 101);
  std::vector<std::string> not_run;
  for (const auto& event : parse_lines(run.out)) {
    if (event["event"] != "not_run") continue;
    EXPECT_EQ(keys(event), (std::vector<std::string>{"type", "name", "event", "reason"}));
    EXPECT_EQ(event["reason"], "not run: --fail-fast stopped the run after a failure");
    not_run.push_back(event["name"]);
  }
  // epsilon_ignored is among them: its turn never came, so it counts as not run and the suite's
  // "ignored" stays 0.
  EXPECT_EQ(not_run,
            (std::vector<std::string>{"delta_prints", "epsilon_ignored", "gamma_throws"}))
      << run.out;
  // Searched in the raw text, so that the spacing is checked too, and that "not_run" is the last
  // key of its event.
  EXPECT_NE(run.out.find(R"("failed": 1, "ignored": 0, )"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"(, "not_run": 3 })"), std::string::npos) << run.out;
}

TEST(JsonReport, ShuffledStartNamesItsSeed) {
  const auto run = run_harness_on(report_table(),
                                  {{"-Zunstable-options", "--format=json", "--shuffle-seed", "42"}});
  // This copies the event, as the vector it comes from is gone at the end of the statement; a
  // reference would dangle.
  const auto first = parse_lines(run.out).front();
  EXPECT_EQ(keys(first), (std::vector<std::string>{"type", "event", "test_count", "shuffle_seed"}));
  EXPECT_EQ(first["shuffle_seed"], 42);
}

TEST(JsonReport, ReportTimeAddsExecTimeToResults) {
  // One worker: the events of two cases running at once would interleave.
  const auto run = run_harness_on(report_table(), {{"-Zunstable-options", "--format=json",
                                                    "--report-time", "--test-threads", "1",
                                                    "alpha", "beta"}});
  const auto events = parse_lines(run.out);
  // Two cases match, so 1 + 2 * 2 + 1 = 6 events: index 2 is alpha's result and index 4 is beta's,
  // each right after its own start.
  ASSERT_EQ(events.size(), 6U) << run.out;
  EXPECT_EQ(keys(events[2]), (std::vector<std::string>{"type", "name", "event", "exec_time"}));
  // "exec_time" stands before "stdout" when a failed case has both.
  EXPECT_EQ(keys(events[4]),
            (std::vector<std::string>{"type", "name", "event", "exec_time", "stdout"}));
  EXPECT_GE(events[2]["exec_time"].get<double>(), 0.0);
}

TEST(JsonReport, NastyOutputArrivesEscapedAndValid) {
  const auto run =
      run_harness_on(nasty_table(), {{"-Zunstable-options", "--format=json", "nasty"}});
  const auto events = parse_lines(run.out);
  // One case matches: suite start, case start, result, suite end. Index 2 is the result.
  ASSERT_EQ(events.size(), 4U) << run.out;
  // The parser has undone the JSON escapes here, so the checks below compare with the bytes the
  // case printed, apart from the invalid one that had to be replaced.
  const std::string text = events[2]["stdout"];
  EXPECT_NE(text.find("esc \x1b[1mbold"), std::string::npos);
  EXPECT_NE(text.find("cdata-end ]]> markup <&> quotes \"'\n"), std::string::npos);
  EXPECT_NE(text.find("bad utf-8 \xef\xbf\xbd"), std::string::npos) << "U+FFFD in place of 0xff";
  // Valid sequences of two, three and four bytes come through unchanged.
  EXPECT_NE(text.find("good utf-8 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\ttab\n"), std::string::npos);
  EXPECT_NE(text.find("got \"<&>\" and ]]>"), std::string::npos);
}

// An uncaptured case prints while the report is being written. Its text must go to stderr, as a
// single stray line on stdout would break the parse.
TEST(JsonReport, UncapturedOutputStaysOffStdout) {
  const auto run = run_harness_on(report_table(),
                                  {{"-Zunstable-options", "--format=json", "--no-capture", "delta"}});
  EXPECT_EQ(parse_lines(run.out).size(), 4U) << run.out;
  EXPECT_NE(run.err.find("delta says hi\n"), std::string::npos) << run.err;
}

TEST(JsonReport, ListingHasDiscoveryEventsWithPositions) {
  const auto run =
      run_harness_on(report_table(), {{"-Zunstable-options", "--format=json", "--list", "a"}});
  // Listing runs no case, so the status is 0 although the table holds cases that fail.
  EXPECT_EQ(run.status, 0);
  const auto events = parse_lines(run.out);
  // The filter "a" matches anywhere in a name: alpha_passes, beta_fails, delta_prints and
  // gamma_throws, but not epsilon_ignored. Four cases and two suite events make 6.
  ASSERT_EQ(events.size(), 6U) << run.out;
  // Comparing two ordered_json objects compares the order of their keys as well.
  EXPECT_EQ(events[0], ordered_json::parse(R"({ "type": "suite", "event": "discovery" })"));
  // The two indexes agree by chance: gamma is the fifth case of the table, and the fourth match
  // after the opening event.
  const auto& gamma = report_table()[4];
  EXPECT_EQ(keys(events[4]),
            (std::vector<std::string>{"type", "event", "name", "ignore", "ignore_message",
                                      "source_path", "start_line", "start_col", "end_line",
                                      "end_col"}));
  EXPECT_EQ(events[4]["event"], "discovered");
  EXPECT_EQ(events[4]["name"], gamma.name);
  // Positions are compared with the table's own, so moving the fake cases in their source does not
  // break the test.
  EXPECT_EQ(events[4]["source_path"], gamma.source_file);
  EXPECT_EQ(events[4]["start_line"], gamma.start_line);
  EXPECT_EQ(events[4]["start_col"], gamma.start_column);
  EXPECT_EQ(events[4]["end_line"], gamma.end_line);
  EXPECT_EQ(events[4]["end_col"], gamma.end_column);
  EXPECT_EQ(events[4]["ignore"], false);
  // The counts cover the matching cases only, so "ignored" is 0 here; the second listing selects
  // the ignored case and gets 1.
  EXPECT_EQ(events[5], ordered_json::parse(R"({ "type": "suite", "event": "completed", "tests": 4,
                                                "benchmarks": 0, "total": 4, "ignored": 0 })"));
  const auto with_ignored =
      parse_lines(run_harness_on(report_table(), {{"-Zunstable-options", "--format=json",
                                                   "--list", "epsilon"}})
                      .out);
  ASSERT_EQ(with_ignored.size(), 3U);
  EXPECT_EQ(with_ignored[1]["ignore"], true);
  EXPECT_EQ(with_ignored[1]["ignore_message"], "needs a network");
  EXPECT_EQ(with_ignored[2]["ignored"], 1);
}

}  // namespace
}  // namespace harness_test
