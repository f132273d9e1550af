// The machine reports of the built suite: against the reference tool and
// against tools that fail cases, the JUnit document validates and every JSON
// line parses, with one result per case.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>
#include <string>

#include "junit_schema.hpp"
#include "suite_report.hpp"

namespace {

struct ToolRow {
  std::string label;
  std::string suite;
  std::string fault;  // VESK_FAULT for the faulty tool; empty for the reference tool
  bool passes;
};

// Names the row in test output rather than dumping its bytes.
void PrintTo(const ToolRow& row, std::ostream* out) { *out << row.label; }

class MachineReport : public testing::TestWithParam<ToolRow> {
 protected:
  process::RunOutput run(const std::string& format) {
    std::vector<std::pair<std::string, std::string>> env;
    if (!GetParam().fault.empty()) env.emplace_back("VESK_FAULT", GetParam().fault);
    return suite_report::run_suite(GetParam().suite, {"-Zunstable-options", "--format", format}, env);
  }
};

TEST_P(MachineReport, JunitDocumentValidates) {
  const auto junit = run("junit");
  EXPECT_EQ(junit.status.code_or_minus_one(), GetParam().passes ? 0 : 101) << junit.stderr_bytes;
  const auto check = test_common::validate_junit(junit.stdout_bytes);
  EXPECT_TRUE(check.valid) << check.messages << junit.stdout_bytes;
  EXPECT_NE(junit.stdout_bytes.find(" tests=\"22\" "), std::string::npos) << junit.stdout_bytes;
  EXPECT_EQ(junit.stdout_bytes.find("failures=\"0\"") != std::string::npos, GetParam().passes);
}

TEST_P(MachineReport, JsonLinesParseWithOneResultPerCase) {
  const auto json = run("json");
  EXPECT_EQ(json.status.code_or_minus_one(), GetParam().passes ? 0 : 101) << json.stderr_bytes;
  std::istringstream lines(json.stdout_bytes);
  std::multiset<std::string> results;
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const auto event = nlohmann::json::parse(line);  // throws, failing the test, if it does not
    if (event["type"] == "test" && event["event"] != "started") results.insert(event["name"]);
  }
  EXPECT_EQ(count, 1 + 2 * 22 + 1U) << json.stdout_bytes;
  EXPECT_EQ(results.size(), 22U);
  EXPECT_EQ(std::set<std::string>(results.begin(), results.end()).size(), 22U);
}

// What a failed check compared is part of the case's output, after its
// message, so the machine reports carry it where they carry that output.
TEST(FailedCheckLine, InJsonStdoutAndJunitSystemOut) {
  const std::string line =
      "\n# looked for \"READY:testid\" in the stderr of `faulty_vesk setup testid`: "
      "not found\nrerun: ";
  const auto run = [](const std::string& format) {
    return suite_report::run_suite(NATIVE_VESK_FAULTY,
                                   {"native_setup", "--exact", "-Zunstable-options", "--format",
                                    format},
                                   {{"VESK_FAULT", "markers_on_stdout"}});
  };

  const auto json = run("json");
  std::istringstream lines(json.stdout_bytes);
  std::string case_stdout;
  for (std::string text; std::getline(lines, text);) {
    const auto event = nlohmann::json::parse(text);
    if (event["type"] == "test" && event["event"] == "failed") case_stdout = event["stdout"];
  }
  EXPECT_NE(case_stdout.find(line), std::string::npos) << json.stdout_bytes;

  std::string escaped;
  for (const char c : line) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
  const auto junit = run("junit");
  const auto out_start = junit.stdout_bytes.find("<system-out>");
  ASSERT_NE(out_start, std::string::npos) << junit.stdout_bytes;
  EXPECT_NE(junit.stdout_bytes.find(escaped, out_start), std::string::npos) << junit.stdout_bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MachineReport,
    testing::Values(ToolRow{"reference", NATIVE_VESK_SUITE, "", true},
                    ToolRow{"wrong_exit_codes", NATIVE_VESK_FAULTY, "wrong_exit_codes", false},
                    ToolRow{"markers_on_stdout", NATIVE_VESK_FAULTY, "markers_on_stdout", false},
                    ToolRow{"invalid_utf8_near_markers", NATIVE_VESK_FAULTY,
                            "invalid_utf8_near_markers", true}),
    [](const auto& info) { return info.param.label; });

}  // namespace
