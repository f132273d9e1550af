#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "harness/run/select.hpp"
#include "native_vesk.hpp"

// The table is only read here; no case runs, so no tool is needed.

namespace {

std::string line_of(const std::string& relative_path, unsigned number) {
  std::ifstream file(std::string(NATIVE_VESK_SOURCE_DIR) + "/" + relative_path);
  std::string line;
  for (unsigned at = 1; at <= number && std::getline(file, line); ++at) {
    if (at == number) return line;
  }
  return "<no line " + std::to_string(number) + " in " + relative_path + ">";
}

TEST(CaseTable, HoldsTheTwentyTwoCasesInByteOrderOfName) {
  const auto table = case_table();
  ASSERT_EQ(table.size(), 22u);
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_LT(table[i - 1].name, table[i].name) << "row " << i;
  }
  std::set<harness::CaseBody> bodies;
  for (const auto& row : table) bodies.insert(row.body);
  EXPECT_EQ(bodies.size(), table.size()) << "two rows run the same function";
}

std::size_t selected_by(void (*set)(harness::Options&)) {
  harness::Options options;
  set(options);
  return harness::select_cases(case_table(), options).cases.size();
}

// Seen through selection, as a run sees the table: every case runs by
// default, none is ignored, and none expects to fail, so each passes only by
// returning.
TEST(CaseTable, EveryCaseRunsByDefaultAndPassesOnlyByReturning) {
  EXPECT_EQ(selected_by([](harness::Options&) {}), 22u);
  EXPECT_EQ(selected_by([](harness::Options& o) { o.ignored_only = true; }), 0u);
  EXPECT_EQ(selected_by([](harness::Options& o) { o.exclude_should_panic = true; }), 22u);
  for (const auto& row : case_table()) EXPECT_NE(row.body, nullptr) << row.name;
}

// Positions are taken from the definitions; this holds the one thing the
// taking assumes: a definition begins its line, so a report's position
// follows to the case's name.
TEST(CaseTable, EveryPositionNamesItsCaseWhereItIsDefined) {
  const std::string opening = "NATIVE_VESK_CASE(";
  for (const auto& row : case_table()) {
    SCOPED_TRACE(std::string(row.name));
    const std::string line = line_of(std::string(row.source_file), row.start_line);
    EXPECT_EQ(line.substr(0, opening.size() + row.name.size() + 1),
              opening + std::string(row.name) + ")")
        << line;
    EXPECT_EQ(row.start_column, opening.size() + 1);
    EXPECT_EQ(row.end_column, row.start_column + row.name.size());
  }
}

}  // namespace
