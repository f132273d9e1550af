// The command line as Windows hands it over, in UTF-16: report paths and
// filters keep every character, whatever the system's code page holds. The
// probe suite is started with a wide command line; the folder is listed
// with the wide API.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "probe_suite_windows.hpp"
#include "tests/common/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness_test::ProbeChild;
using test_common::Scratch;

class ReportName : public testing::TestWithParam<const wchar_t*> {};

// Runs one case with a report path outside ASCII, then checks both the name on disk and the case
// name inside the report.
TEST_P(ReportName, IsTheFilesNameExactly) {
  const Scratch scratch("wide-report");
  const std::wstring name = GetParam();
  ProbeChild probe(scratch.path(),
                   {L"--exact", L"café_crème", L"-Zunstable-options", L"--junit-path",
                    (scratch.path() / name).wstring()},
                   {});
  const auto end = probe.finish(120s);
  ASSERT_TRUE(end.ended) << end.err;
  EXPECT_EQ(end.status, 0U) << end.err;
  // Listing the whole folder, rather than asking whether the report exists, also catches a second
  // file under a garbled name.
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    names.push_back(entry.path().filename().wstring());
  }
  // directory_iterator gives entries in no set order, so both lists are sorted before they are
  // compared; "rapport-é.xml", first in the expected list, moves behind "probe.err" and
  // "probe.out".
  std::sort(names.begin(), names.end());
  std::vector<std::wstring> expected{name, L"probe.err", L"probe.out"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  const std::string document = test_common::read_file(scratch.path() / name);
  EXPECT_NE(document.find("name=\"café_crème\""), std::string::npos) << document;
}

INSTANTIATE_TEST_SUITE_P(Names, ReportName, testing::Values(L"rapport-é.xml", L"レポート.xml"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           // Test names may hold only ASCII letters, digits and underscores, so
                           // the file names cannot serve as labels. The labels go by position:
                           // reordering the values above means changing this too.
                           return info.index == 0 ? "Latin" : "Japanese";
                         });

// The filter is wide because it goes on the command line; the expected names are narrow because
// they are compared with the bytes the probe prints.
struct Filter {
  const wchar_t* text;
  std::vector<std::string> listed;
  const char* label;
};

void PrintTo(const Filter& filter, std::ostream* out) { *out << filter.label; }

class FilterText : public testing::TestWithParam<Filter> {};

TEST_P(FilterText, MatchesTheCasesThatHoldIt) {
  const Scratch scratch("wide-filter");
  ProbeChild probe(scratch.path(), {L"--list", GetParam().text}, {});
  const auto end = probe.finish(120s);
  ASSERT_TRUE(end.ended) << end.err;
  EXPECT_EQ(end.status, 0U) << end.err;
  std::vector<std::string> listed;
  std::istringstream lines(end.out);
  for (std::string line; std::getline(lines, line);) {
    // Drops the six characters of ": test", so "café_crème: test" gives "café_crème"; lines
    // without that ending are not cases and are skipped.
    if (line.ends_with(": test")) listed.push_back(line.substr(0, line.size() - 6));
  }
  EXPECT_EQ(listed, GetParam().listed) << end.out;
}

// A filter matches any part of a name: "è" is found inside "café_crème" and "ポー" inside "レポート".
// "cafe" must list nothing, since an accented letter does not count as its plain form, and the
// probe still exits with 0.
INSTANTIATE_TEST_SUITE_P(Filters, FilterText,
                         testing::Values(Filter{L"café", {"café_crème"}, "Word"},
                                         Filter{L"è", {"café_crème"}, "Letter"},
                                         Filter{L"ポー", {"レポート"}, "Japanese"},
                                         Filter{L"cafe", {}, "WithoutTheAccent"}),
                         [](const testing::TestParamInfo<Filter>& info) {
                           return info.param.label;
                         });

}  // namespace
