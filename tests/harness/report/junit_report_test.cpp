// The junit report: a document that xmllint validates against the JUnit
// schema in tests/common/junit.xsd, whatever the cases printed.

#include <gtest/gtest.h>

#include <string>

#include "fake_cases.hpp"
#include "harness/report/junit_report.hpp"
#include "harness_run.hpp"
#include "junit_schema.hpp"

namespace harness_test {
namespace {

using test_common::named_case;
using test_common::validate_junit;

// The first document is well-formed XML that the schema refuses, as its testsuite has no
// attributes. The second holds a raw escape character, which XML 1.0 forbids, so it does not even
// parse.
TEST(JunitReport, SchemaRefusesABrokenDocument) {
  // The check below is only worth something if the validator can say no.
  EXPECT_FALSE(
      validate_junit("<?xml version=\"1.0\"?><testsuites><testsuite/></testsuites>").valid);
  EXPECT_FALSE(validate_junit("<testsuites>\x1b</testsuites>").valid);
}

// One worker runs the cases in table order, which the comparison of positions below relies on.
TEST(JunitReport, DocumentValidatesWithFailuresAndSkips) {
  const auto run = run_harness_on(report_table(), {{"-Zunstable-options", "--format", "junit",
                                                    "--test-threads", "1"}});
  EXPECT_EQ(run.status, 101);
  EXPECT_TRUE(run.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"))
      << run.out;
  const auto check = validate_junit(run.out);
  EXPECT_TRUE(check.valid) << check.messages << run.out;
  // The text stops at the opening quote of the time, whose value differs from run to run.
  EXPECT_NE(run.out.find("<testsuite name=\"native_vesk\" tests=\"5\" failures=\"2\" errors=\"0\" "
                         "skipped=\"1\" time=\""),
            std::string::npos)
      << run.out;
  const auto alpha = run.out.find("<testcase classname=\"native_vesk\" name=\"alpha_passes\" time=\"");
  const auto beta = run.out.find("name=\"beta_fails\"");
  const auto epsilon = run.out.find("name=\"epsilon_ignored\"");
  ASSERT_NE(alpha, std::string::npos);
  EXPECT_LT(alpha, beta);
  EXPECT_LT(beta, epsilon);
  // The failure element comes before the captured output. Its message has more text in front of ":
  // beta broke", which is left open here.
  EXPECT_NE(run.out.find(": beta broke\" type=\"assert\"/><system-out>checking beta\n"),
            std::string::npos)
      << run.out;
  // An ignored case gets a bare element, unlike one that --fail-fast kept from its turn, which
  // carries a message.
  EXPECT_NE(run.out.find("<skipped/></testcase>"), std::string::npos);
}

// A case --fail-fast kept from its turn is a skipped test that says why, so
// the document counts every selected case of the round.
TEST(JunitReport, CasesFailFastKeptFromTheirTurnAreSkippedWithTheReason) {
  const auto run = run_harness_on(report_table(), {{"-Zunstable-options", "--format", "junit",
                                                    "--test-threads", "1", "--fail-fast"}});
  EXPECT_EQ(run.status, 101);
  const auto check = validate_junit(run.out);
  EXPECT_TRUE(check.valid) << check.messages << run.out;
  // One case passed, one failed and three were never started: 1 + 1 + 3 = 5. epsilon_ignored is
  // one of the three and gives the --fail-fast reason, not its own.
  EXPECT_NE(run.out.find(" tests=\"5\" failures=\"1\" errors=\"0\" skipped=\"3\" "),
            std::string::npos)
      << run.out;
  for (const std::string name : {"delta_prints", "epsilon_ignored",
                                 "gamma_throws"}) {
    // A case that never ran still needs a time, written as 0.000.
    EXPECT_NE(run.out.find("name=\"" + name +
                           "\" time=\"0.000\"><skipped message=\"not run: --fail-fast stopped "
                           "the run after a failure\"/></testcase>"),
              std::string::npos)
        << name << '\n'
        << run.out;
  }
}

TEST(JunitReport, NastyOutputStillValidates) {
  const auto run = run_harness_on(nasty_table(), {{"-Zunstable-options", "--format=junit"}});
  EXPECT_EQ(run.status, 101);
  const auto check = validate_junit(run.out);
  EXPECT_TRUE(check.valid) << check.messages << run.out;
  EXPECT_EQ(run.out.find("]]>"), std::string::npos);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_NE(run.out.find("esc \\u{1b}[1mbold"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cdata-end ]]&gt; markup &lt;&amp;&gt;"), std::string::npos) << run.out;
}

// One text and its expected form. The place matters because whitespace that is kept in content
// must be a reference in an attribute.
struct EscapeRow {
  std::string label;
  std::string text;
  harness::XmlPlace place;
  std::string escaped;
};

class XmlEscape : public testing::TestWithParam<EscapeRow> {};

// Whitespace is escaped where a parser would change it: a raw CR in content is read as LF, so it
// becomes &#13;, and a tab or LF in an attribute is read as a space, so they become &#9; and
// &#10;.
TEST_P(XmlEscape, GivesWellFormedText) {
  EXPECT_EQ(harness::xml_escape(GetParam().text, GetParam().place), GetParam().escaped);
}

using enum harness::XmlPlace;

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlEscape,
    testing::Values(
        EscapeRow{"markup", "<a href=\"x\">&'</a>", content,
                  "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
        EscapeRow{"controls", "\x01\x1b\x7f", content, "\\u{1}\\u{1b}\x7f"},
        EscapeRow{"kept_whitespace", "a\tb\nc\rd", content, "a\tb\nc&#13;d"},
        EscapeRow{"attribute_whitespace", "a\tb\nc", attribute, "a&#9;b&#10;c"},
        EscapeRow{"noncharacters", "\xef\xbf\xbe\xef\xbf\xbf", content, "\\u{fffe}\\u{ffff}"},
        EscapeRow{"stray_bytes", "\xff\x80", content, "\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeRow{"overlong", "\xc0\xaf", content, "\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeRow{"surrogate", "\xed\xa0\x80", content, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeRow{"truncated", "x\xe2\x82", content, "x\xef\xbf\xbd"},
        EscapeRow{"truncated_then_text", "\xe2\x82x\xf0\x9f\x99", content,
                  "\xef\xbf\xbdx\xef\xbf\xbd"},
        EscapeRow{"past_unicode", "\xf4\x90\x80\x80", content,
                  "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        EscapeRow{"valid_multibyte", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82", content,
                  "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace harness_test

namespace harness_test {
namespace {

// A dashboard that shows only a failure's message still shows what the
// failed check compared, on a line of its own after the case's message.
TEST(JunitReport, FailureMessageNamesWhatTheCheckCompared) {
  // A table of one case made here, because the test needs a failure that gives both a message and
  // what was compared.
  const harness::CaseDesc table[] = {
      named_case("compares", [](const harness::CaseContext&) {
        harness::fail_comparing("deliver said nothing",
                                "looked for \"SENT:x\" in the stderr of `vesk deliver x`: not found");
      })};
  const auto run = run_harness_on(table, {{"-Zunstable-options", "--format", "junit"}});
  EXPECT_TRUE(validate_junit(run.out).valid) << run.out;
  // The line break between the two parts is written as &#10;, as a parser would turn a raw one in
  // an attribute into a space. The second part starts with "# ".
  EXPECT_NE(run.out.find(": deliver said nothing&#10;# looked for &quot;SENT:x&quot; in the stderr "
                         "of `vesk deliver x`: not found\" type=\"assert\"/>"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace harness_test
