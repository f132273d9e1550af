// The entry's look at the tool before a run, on every platform.
#include "harness/system/host.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/scratch.hpp"

namespace {

using test_common::Scratch;
using test_common::utf8;

// Asks tool_start_problem about paths in a scratch folder: a missing file and a folder each yield
// a message, while an executable regular file yields none.
TEST(ToolStartProblem, NamesAMissingToolAndAFolder) {
  const Scratch folder("host");
  const auto missing = harness::tool_start_problem(utf8(folder.path() / "missing-vesk"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->empty());
  const auto directory = harness::tool_start_problem(utf8(folder.path()));
  ASSERT_TRUE(directory);
  EXPECT_NE(directory->find("(not a regular file)"), std::string::npos) << *directory;
}

TEST(ToolStartProblem, AcceptsAnExecutableFileUnderAWideName) {
  const Scratch folder("host");
  const auto tool = folder.path() / test_common::from_utf8("v\xc3\xa9sk\xe6\x97\xa5.exe");
  test_common::write_file(tool, "#!/bin/sh\n");
  // On POSIX a newly written file normally lacks the execute permission, so it is granted before
  // the file is offered as a tool.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  EXPECT_EQ(harness::tool_start_problem(utf8(tool)), std::nullopt);
}

}  // namespace
