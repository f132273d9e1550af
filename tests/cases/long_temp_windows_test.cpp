// The suite against the reference tool with a temporary folder deeper than
// MAX_PATH: every case passes, and nothing is left in the folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "harness/system/host.hpp"
#include "process/child.hpp"
#include "files/files.hpp"

namespace {

namespace fs = std::filesystem;

// A built path as Windows names it (a tree built on Linux has a Unix path,
// which wine serves as drive Z:).
std::string windows_path(std::string path) {
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

// How many entries the folder `path` holds, listed through its extended
// form.
std::size_t entries(const fs::path& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((L"\\\\?\\" + path.wstring() + L"\\*").c_str(), &found);
  EXPECT_NE(search, INVALID_HANDLE_VALUE) << ::GetLastError();
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") ++count;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return count;
}

TEST(LongTempFolder, SuitePassesAndLeavesNothing) {
  const fs::path base = files::make_private_directory(files::temp_folder(), ".test ");
  fs::path deep = base;
  while (deep.wstring().size() < 318) deep /= std::string(60, 'd');
  files::make_directories(deep);

  process::SpawnRequest request;
  request.environment = process::Environment(harness::own_environment());
  request.program = windows_path(NATIVE_VESK_SUITE);
  request.args = {"-q"};
  request.env_set = {{"TMP", deep.string()}, {"TEMP", deep.string()}};
  request.stdin_mode = process::Stdio::null;
  process::Child suite = process::Child::spawn(request);
  const process::RunOutput output = suite.communicate({}, {.limit = std::chrono::minutes(4)});
  EXPECT_EQ(output.status.code, 0) << output.stdout_bytes << output.stderr_bytes;
  EXPECT_NE(output.stdout_bytes.find("test result: ok."), std::string::npos)
      << output.stdout_bytes;
  EXPECT_NE(output.stdout_bytes.find(" passed; 0 failed;"), std::string::npos)
      << output.stdout_bytes;

  EXPECT_EQ(entries(deep), 0u) << "a case left something in its temporary folder";
  files::remove_tree(base);
}

}  // namespace
