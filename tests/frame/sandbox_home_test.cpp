/*
 * Checks what a new sandbox home holds, who owns its directory and when that directory goes away.
 * A home made outside a case is removed with its SandboxHome, or when another home is assigned
 * over it; one made with case resources stays until those resources remove their directories. The
 * tests look at the real file system, and use symlink_status where a leftover link must count as
 * something still there.
 */
#include "frame/sandbox_home.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "fake_tools.hpp"
#include "frame/checks.hpp"
#include "harness/case/case.hpp"
#include "harness/case/case_context.hpp"
#include "outside_case.hpp"
#include "own_environment.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;

using test_common::read_file;

// Gives the paths of all files and directories below `root`, relative to it. As a set they compare
// without regard to the order of the walk, and one entry too many fails as surely as one missing.
std::set<std::string> entries_below(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(entry.path().lexically_relative(root).string());
  }
  return entries;
}

// Compares whole records, byte for byte. Backslashes in the tool's path become slashes, so
// C:\tools\vesk.exe is written C:/tools/vesk.exe. The last row's path holds a real quote and a
// real line break, which the record must write as the JSON escapes \" and \n.
TEST(HostSettingsRecord, Bytes) {
  const struct {
    std::string_view tool_path;
    std::string_view expected;
  } rows[] = {
      {"/opt/build/vesk",
       R"({"env":{"VESK":"/opt/build/vesk","LIVE":"/opt/build/vesk live"},"hooks":{}})"},
      {R"(C:\tools\vesk.exe)",
       R"({"env":{"VESK":"C:/tools/vesk.exe","LIVE":"C:/tools/vesk.exe live"},"hooks":{}})"},
      {"/odd \"dir\"\n/vesk",
       R"({"env":{"VESK":"/odd \"dir\"\n/vesk","LIVE":"/odd \"dir\"\n/vesk live"},"hooks":{}})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(frame::host_settings_record(row.tool_path), row.expected);
  }
}

TEST(LiveAgentIdsRecord, Bytes) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  std::ifstream file(home.path() / ".halvo" / "LIVE_AGENT_IDS.json", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(bytes, R"({"ids":[],"last_used":""})");
  // The size shows that no line break follows the record.
  EXPECT_EQ(bytes.size(), 25u);
}

TEST(MakeHome, HoldsExactlyTheHostFixtures) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  const fs::path& path = home.path();
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.parent_path(), fs::absolute(fs::temp_directory_path()));
  const std::string name = path.filename().string();
  // Four characters of ".tmp" and six letters or digits. It is an assertion because the checks
  // below cut the name at position 4.
  ASSERT_EQ(name.size(), 10u);
  EXPECT_EQ(name.substr(0, 4), ".tmp");
  EXPECT_TRUE(std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isalnum(c); }));

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask takes in the setuid, setgid and sticky bits, so the mode must be exactly 0700: access
  // for the owner and no one else.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  EXPECT_EQ(entries_below(path), (std::set<std::string>{".halvo", ".halvo/LIVE_AGENT_IDS.json",
                                                        ".halvo/settings.json"}));
  EXPECT_EQ(
      read_file(path / ".halvo/settings.json"),
      R"({"env":{"VESK":"C:/tools/vesk/vesk.exe","LIVE":"C:/tools/vesk/vesk.exe live"},"hooks":{}})");
  EXPECT_EQ(read_file(path / ".halvo/LIVE_AGENT_IDS.json"), R"({"ids":[],"last_used":""})");
  EXPECT_EQ(home.zem_home(), path / ".zem");
  // The home only names this directory. It appears when something creates it, as case_body does
  // below.
  EXPECT_FALSE(fs::exists(home.zem_home()));
}

TEST(MakeHome, TwoHomesDiffer) {
  const frame::SandboxHome first = frame::make_home(test_common::outside_case());
  const frame::SandboxHome second = frame::make_home(test_common::outside_case());
  EXPECT_NE(first.path(), second.path());
  EXPECT_TRUE(fs::is_directory(first.path()));
  EXPECT_TRUE(fs::is_directory(second.path()));
}

// A case body: makes its home, lets the tool write in it, then passes or
// fails its one check.
void case_body(bool passes, fs::path& seen) {
  const frame::SandboxHome home = frame::make_home(test_common::outside_case());
  // Set before the check, which may throw, so the caller learns the path in either case. The throw
  // then destroys `home` on its way out.
  seen = home.path();
  fs::create_directories(home.zem_home() / "veskery/testid/inbox");
  // The unnamed stream closes at the end of the statement, so the file is complete and the home is
  // not empty when it is removed.
  std::ofstream(home.zem_home() / "veskery/testid/ready") << "x";
  frame::check(passes, "assertion failed: passes");
}

TEST(SandboxHome, IsGoneAfterTheCaseEndsEitherWay) {
  for (const bool passes : {true, false}) {
    fs::path seen;
    bool failed = false;
    try {
      case_body(passes, seen);
    } catch (const harness::CaseFailure& failure) {
      failed = true;
      EXPECT_STREQ(failure.what(), "assertion failed: passes");
    }
    EXPECT_EQ(failed, !passes);
    // Without this an empty path would pass the next check, as nothing exists there.
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(seen))) << seen;
  }
}

// A home made for a running case outlives its SandboxHome: a process of the
// case may still work in it, so it goes only when the case ends.
TEST(SandboxHome, MadeForACaseIsRemovedWhenTheCaseEnds) {
  auto resources = std::make_shared<harness::CaseResources>();
  fs::path path;
  {
    const harness::CaseContext context(std::string(test_common::test_tool_path),
                                       test_common::own_environment(), resources, nullptr);
    const frame::SandboxHome home = frame::make_home(context);
    path = home.path();
    EXPECT_EQ(home.context().resources(), resources.get());
  }
  EXPECT_TRUE(fs::is_directory(path)) << "removed before its case ended";
  // The groups are ended before the directories are removed, so that no process is still working
  // in a directory as it goes.
  resources->end_groups();
  resources->remove_directories();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
}

TEST(SandboxHome, MoveHandsOverTheDirectory) {
  frame::SandboxHome first = frame::SandboxHome::create(test_common::outside_case());
  const fs::path path = first.path();
  // Only `second` owns the directory from here on.
  frame::SandboxHome second = std::move(first);
  EXPECT_EQ(second.path(), path);
  EXPECT_TRUE(fs::is_directory(path));
  frame::SandboxHome third = frame::SandboxHome::create(test_common::outside_case());
  const fs::path replaced = third.path();
  // `third` already owns a directory. The assignment must remove that one at once, or nothing
  // would be left that knows its path.
  third = std::move(second);
  EXPECT_FALSE(fs::exists(replaced)) << "the home given up is removed";
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(RemoveTree, RemovesLinksNotWhatTheyPointTo) {
  // The links below lead into this second home, so following one would delete keep.txt or sub.
  const frame::SandboxHome outside = frame::SandboxHome::create(test_common::outside_case());
  std::ofstream(outside.path() / "keep.txt") << "keep";
  fs::create_directory(outside.path() / "sub");

  fs::path tree;
  {
    const frame::SandboxHome home = frame::SandboxHome::create(test_common::outside_case());
    tree = home.path();
    fs::create_directories(tree / "a/b/c");
    std::ofstream(tree / "a/b/c/file") << "data";
    fs::create_directory_symlink(outside.path(), tree / "a/link_to_dir");
    fs::create_symlink(outside.path() / "keep.txt", tree / "link_to_file");
    // Its target does not exist, so a plain exists() would call the link missing, yet it must be
    // removed for its directory to become empty.
    fs::create_symlink(tree / "missing", tree / "dangling");
    // Called while `home` still owns the tree, so leaving the block also runs the home's own
    // clean-up on a path that is gone.
    frame::remove_tree(tree);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  }
  EXPECT_EQ(read_file(outside.path() / "keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(outside.path() / "sub"));
}

TEST(RemoveTree, FailureIsReported) {
  // Not even the parent of this path exists. The failure has to come out as an exception and not
  // pass for a tree already removed.
  EXPECT_THROW(frame::remove_tree("/proc/self/no/such/dir"), std::system_error);
}

}  // namespace
