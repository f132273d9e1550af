// Windows tests of the homes' files, run under wine on the build machines.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "process/files.hpp"

namespace {

namespace fs = std::filesystem;

TEST(WindowsFiles, PrivateDirectoryIsNewAndRemovedWholeWithNonAsciiNames) {
  const fs::path base = process::make_private_directory(fs::temp_directory_path(), ".test ");
  // A base with a blank and letters beyond ASCII, as a user's temporary
  // folder may have.
  const fs::path odd = base / fs::u8path("d\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac");
  ASSERT_TRUE(fs::create_directory(odd));
  const fs::path first = process::make_private_directory(odd, ".tmp");
  const fs::path second = process::make_private_directory(odd, ".tmp");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.filename().string().size(), 10u);

  fs::create_directories(first / "a" / "b");
  process::write_whole_file(first / "a" / "b" / fs::u8path("f\xc3\xbc.json"), "{}");
  process::write_whole_file(first / "plain", "x");
  ::SetFileAttributesW((first / "plain").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fs::file_size(first / "a" / "b" / fs::u8path("f\xc3\xbc.json")), 2u);

  process::remove_tree(first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  process::remove_tree(base);
  EXPECT_FALSE(fs::exists(base));
}

}  // namespace
