/*
 * Checks what the harness does with the path of the tool under test: the warning when it cannot be
 * started, the silence when it can or when only help or a listing is asked for, and the line about
 * it that closes the help. Each test hands a case table, arguments and a tool path to
 * run_harness_on, then compares the captured out, err and status. The case body reports back
 * through globals of this process, so a test resets the global it reads before its run.
 */
#include "harness/run/entry.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "fake_tools.hpp"
#include "harness_run.hpp"

namespace {

using test_common::named_case;
using harness_test::run_harness_on;
using harness_test::RunSetup;

const std::string tools_dir = test_common::fake_tools_folder();

bool case_ran = false;
std::string tool_seen;
void records_that_it_ran(const harness::CaseContext& context) {
  case_ran = true;
  tool_seen = context.tool_path();
}

// One row: label names the test, path is handed to the harness, and reason is the exact text
// expected after the path in the warning.
struct UnstartableTool {
  std::string label;
  std::string path;
  std::string reason;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const UnstartableTool& tool, std::ostream* out) { *out << tool.label; }

class ToolThatCannotStart : public testing::TestWithParam<UnstartableTool> {};

// The warning comes on stderr before the report, which stays as it was, and
// the cases still run.
TEST_P(ToolThatCannotStart, IsNamedInOneWarningBeforeTheCasesRun) {
  const auto& tool = GetParam();
  const harness::CaseDesc table[] = {named_case("only", records_that_it_ran)};
  case_ran = false;
  const auto run = run_harness_on(table, RunSetup{.args = {"--test-threads", "1"}, .tool = tool.path});
  // Compares the whole of stderr, so a second warning or any other line there fails too.
  EXPECT_EQ(run.err, "warning: the tool under test cannot be started: " + tool.path + ": " +
                         tool.reason + "\n");
  EXPECT_TRUE(run.out.starts_with("\nrunning 1 test\n")) << run.out;
  EXPECT_TRUE(case_ran);
  EXPECT_EQ(run.status, 0) << run.out;
}

// The rows fail for different reasons: nothing at the path, a regular file used as a folder, a
// file without execute permission, and a folder. The last two share the text "Permission denied",
// so only the words in parentheses tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Harness, ToolThatCannotStart,
    testing::Values(
        UnstartableTool{"missing", tools_dir + "/no_such_tool", "No such file or directory"},
        UnstartableTool{"under_a_file", tools_dir + "/echo_input.sh/vesk", "Not a directory"},
        UnstartableTool{"not_executable", tools_dir + "/not_executable.sh", "Permission denied"},
        UnstartableTool{"directory", tools_dir, "Permission denied (not a regular file)"}),
    [](const auto& info) { return info.param.label; });

TEST(ToolThatStarts, RunsWithoutAWarningAndIsGivenToTheCases) {
  const harness::CaseDesc table[] = {named_case("only", records_that_it_ran)};
  tool_seen.clear();
  const auto run = run_harness_on(table, RunSetup{.tool = tools_dir + "/echo_input.sh"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(tool_seen, tools_dir + "/echo_input.sh");
}

// The path is one that would bring the warning in an ordinary run, so an empty stderr shows that
// these flags skip the check.
TEST(ToolThatCannotStart, IsNotCheckedForHelpOrList) {
  const harness::CaseDesc table[] = {named_case("only", records_that_it_ran)};
  for (const auto* flag : {"--help", "--list"}) {
    const auto run = run_harness_on(table, RunSetup{.args = {flag}, .tool = "/no/such/vesk"});
    EXPECT_EQ(run.err, "") << flag;
    EXPECT_EQ(run.status, 0) << flag;
  }
}

TEST(Help, EndsWithTheToolThisSuiteChecks) {
  const auto run = run_harness_on({}, RunSetup{.args = {"--help"}, .tool = "/opt/tools/vesk"});
  EXPECT_TRUE(run.out.ends_with("\nThis suite checks the tool at /opt/tools/vesk (fixed when it "
                                "was built).\n"))
      << run.out;
}

// With no tool in the setup the whole sentence must be absent, not just its path.
TEST(Help, NamesNoToolWhenTheCasesRunNone) {
  const auto run = run_harness_on({}, RunSetup{.args = {"--help"}});
  EXPECT_EQ(run.out.find("This suite checks"), std::string::npos) << run.out;
}

}  // namespace
