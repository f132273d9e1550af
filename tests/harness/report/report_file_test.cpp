// Report files at their own seam, on every platform: what a path names, the
// refusals, and a report written whole under a temporary name and put in
// place byte for byte.
#include "harness/report/report_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "tests/common/scratch.hpp"

namespace {

using harness::ReportFile;
using harness::ReportTarget;
using test_common::from_utf8;
using test_common::read_file;
using test_common::Scratch;
using test_common::utf8;

// Line feeds, a carriage return, a Ctrl+Z and UTF-8 beyond ASCII: a text
// mode or a code page anywhere on the way would change some of them.
const std::string report = "<?xml version=\"1.0\"?>\n<a>caf\xc3\xa9 \xe6\x97\xa5\r\n\x1a end</a>\n";

// Stops the test on a refusal in two steps: ADD_FAILURE records the reason, then std::get throws
// std::bad_variant_access because the variant holds the string. So a caller that gets a value back
// has a real target and needs no check of its own.
ReportTarget resolved(const std::string& path) {
  auto target = harness::resolve_report_path(path);
  if (auto* reason = std::get_if<std::string>(&target)) ADD_FAILURE() << *reason;
  return std::get<ReportTarget>(target);
}

// Unlike resolved, this comes back with null after recording a refusal, so each caller must
// ASSERT_TRUE the result before using it. The move out of the variant is needed because a
// unique_ptr cannot be copied.
std::unique_ptr<ReportFile> opened(const ReportTarget& target) {
  auto file = ReportFile::open(target);
  if (auto* reason = std::get_if<std::string>(&file)) {
    ADD_FAILURE() << *reason;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<ReportFile>>(file));
}

// Counts every direct entry, a temporary file or a subfolder as much as a report, whatever its
// name. That is what lets a count of 1 prove that nothing else was left behind.
std::size_t entries(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(ReportFileSeam, NewFileIsWrittenByteForByteUnderAWideName) {
  const Scratch folder("report-file");
  // Outside ASCII and outside any one code page, so only a wide path reaches it.
  const std::string path = utf8(folder.path()) + "/rapport-\xc3\xa9t\xc3\xa9-\xe6\x97\xa5.xml";
  const ReportTarget target = resolved(path);
  EXPECT_EQ(target.kind, ReportTarget::Kind::replaced);
  auto file = opened(target);
  ASSERT_TRUE(file);
  // Nothing is in place before the commit; only the temporary file exists.
  EXPECT_FALSE(std::filesystem::exists(from_utf8(path)));
  EXPECT_EQ(entries(folder.path()), 1U);
  EXPECT_EQ(file->commit(report), std::nullopt);
  EXPECT_EQ(read_file(from_utf8(path)), report);
  EXPECT_EQ(entries(folder.path()), 1U) << "the temporary file is left beside the report";
  // commit answers nullopt on success and a reason otherwise, so the second call on the same
  // object has to give a reason.
  EXPECT_NE(file->commit(report), std::nullopt) << "a second commit writes again";
}

TEST(ReportFileSeam, ReplacesAnExistingFileOnlyWhenCommitted) {
  const Scratch folder("report-file");
  const auto path = folder.path() / "report.xml";
  test_common::write_file(path, "the earlier report\n");
  {
    // Lives only in this inner scope, so it is destroyed without a commit. The two checks after
    // the scope then show what dropping alone does: the earlier text stands and the folder holds
    // one entry.
    auto dropped = opened(resolved(utf8(path)));
    ASSERT_TRUE(dropped);
  }
  EXPECT_EQ(read_file(path), "the earlier report\n");
  EXPECT_EQ(entries(folder.path()), 1U) << "a dropped report leaves its temporary file";

  auto file = opened(resolved(utf8(path)));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->commit(report), std::nullopt);
  EXPECT_EQ(read_file(path), report);
  EXPECT_EQ(entries(folder.path()), 1U);
}

// The path is a function because the scratch folder exists only once the test is running. The name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct Refusal {
  const char* name;
  std::string (*path)(const std::filesystem::path& folder);
};

class RefusedPath : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedPath, IsRefusedWithItsPathAndLeavesNothing) {
  const Scratch folder("report-file");
  std::filesystem::create_directory(folder.path() / "folder");
  const std::string path = GetParam().path(folder.path());
  // Called directly and not through resolved, which would record the expected refusal as a
  // failure.
  const auto target = harness::resolve_report_path(path);
  ASSERT_TRUE(std::holds_alternative<std::string>(target)) << path;
  EXPECT_NE(std::get<std::string>(target).find("cannot write the report file `" + path + "`: "),
            std::string::npos)
      << std::get<std::string>(target);
  // The one entry is the subfolder made above, so the refusal added neither a report nor a
  // temporary file.
  EXPECT_EQ(entries(folder.path()), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPath,
    testing::Values(
        Refusal{"Folder", [](const std::filesystem::path& f) { return utf8(f / "folder"); }},
        Refusal{"MissingFolder",
                [](const std::filesystem::path& f) { return utf8(f / "missing" / "r.xml"); }},
        Refusal{"Empty", [](const std::filesystem::path&) { return std::string(); }}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(ReportFileSeam, SameFileTwiceIsRefused) {
  const Scratch folder("report-file");
  const auto existing = folder.path() / "existing.xml";
  test_common::write_file(existing, "x");
  // One file exists and the other does not, so two spellings must be matched even where there is
  // no file yet to compare.
  for (const auto& path : {existing, folder.path() / "new.xml"}) {
    // The second spelling goes through the folder's "." entry.
    const std::vector<ReportTarget> targets{
        resolved(utf8(path)), resolved(utf8(path.parent_path() / "." / path.filename()))};
    const auto reason = harness::check_distinct(targets, "");
    ASSERT_TRUE(reason) << path;
    EXPECT_NE(reason->find("is the same file as"), std::string::npos) << *reason;
  }
  // The counterpart: two different names in one folder pass, so sharing a folder is not what gets
  // a pair refused.
  const std::vector<ReportTarget> distinct{resolved(utf8(existing)),
                                           resolved(utf8(folder.path() / "new.xml"))};
  EXPECT_EQ(harness::check_distinct(distinct, ""), std::nullopt);
}

TEST(ReportFileSeam, TheFileStdoutWritesToIsRefused) {
  const Scratch folder("report-file");
  const auto path = folder.path() / "stdout.txt";
  std::FILE* stream = std::fopen(utf8(path).c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  // Must be taken while the stream is open, since it works from the descriptor. The string
  // outlives the close and still names the file, which stays on disk for resolved to find.
  const std::string identity = harness::regular_file_identity(fileno(stream));
  std::fclose(stream);
  ASSERT_FALSE(identity.empty());
  const std::vector<ReportTarget> targets{resolved(utf8(path))};
  const auto reason = harness::check_distinct(targets, identity);
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find("the file the report on stdout goes to"), std::string::npos) << *reason;
}

}  // namespace
