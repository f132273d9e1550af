// Windows tests of the homes' files, run under wine on the build machines.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/files.hpp"

namespace {

namespace fs = std::filesystem;

TEST(WindowsFiles, PrivateDirectoryIsNewAndRemovedWholeWithNonAsciiNames) {
  const fs::path base = files::make_private_directory(fs::temp_directory_path(), ".test ");
  // A base with a blank and letters beyond ASCII, as a user's temporary
  // folder may have.
  const fs::path odd = base / fs::u8path("d\xc3\xa9j\xc3\xa0 vu \xe2\x82\xac");
  ASSERT_TRUE(fs::create_directory(odd));
  const fs::path first = files::make_private_directory(odd, ".tmp");
  const fs::path second = files::make_private_directory(odd, ".tmp");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.filename().string().size(), 10u);

  fs::create_directories(first / "a" / "b");
  files::write_whole_file(first / "a" / "b" / fs::u8path("f\xc3\xbc.json"), "{}");
  files::write_whole_file(first / "plain", "x");
  ::SetFileAttributesW((first / "plain").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fs::file_size(first / "a" / "b" / fs::u8path("f\xc3\xbc.json")), 2u);

  files::remove_tree(first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  files::remove_tree(base);
  EXPECT_FALSE(fs::exists(base));
}

bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The SID of this process's user.
std::vector<unsigned char> own_user() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<unsigned char> buffer(512);
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &size));
  ::CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return {bytes, bytes + ::GetLengthSid(sid)};
}

// A home's access list, read back: protected from what its folder passes
// on, and letting in this user and the system alone (wine keeps the list
// but does not enforce it, so it is read, not tried). A folder made with
// its parent's list would let in everyone to read.
TEST(WindowsFiles, PrivateDirectoryLetsInItsUserAlone) {
  const fs::path home = files::make_private_directory(fs::temp_directory_path(), ".test ");
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(home.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &list, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(list, nullptr) << "no access list: everyone is let in";
  std::vector<unsigned char> user = own_user();
  unsigned char system[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size));
  bool user_has_all = false;
  for (DWORD index = 0; index < list->AceCount; ++index) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(list, index, &entry));
    const auto* header = static_cast<ACE_HEADER*>(entry);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    const PSID sid = &allowed->SidStart;
    const bool is_user = ::EqualSid(sid, user.data());
    EXPECT_TRUE(is_user || ::EqualSid(sid, system)) << "entry " << index << " lets in another";
    if (is_user && (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) user_has_all = true;
  }
  EXPECT_TRUE(user_has_all);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  ::LocalFree(descriptor);
  files::remove_tree(home);
  if ((control & SE_DACL_PROTECTED) == 0 && under_wine()) {
    GTEST_SKIP() << "wine keeps a folder's access entries but drops their protected flag";
  }
  EXPECT_NE(control & SE_DACL_PROTECTED, 0)
      << "the folder's access list takes what its parent passes on";
}

// A temporary folder deeper than MAX_PATH: a home is made, filled and
// removed whole there, with the plain path given and taken.
TEST(WindowsFiles, HomeDeeperThanMaxPathIsMadeFilledAndRemoved) {
  const fs::path base = files::make_private_directory(fs::temp_directory_path(), ".test ");
  fs::path deep = base;
  for (int level = 0; level < 3; ++level) deep /= std::string(100, 'd');
  files::make_directories(deep);
  ASSERT_GT(deep.wstring().size(), static_cast<std::size_t>(MAX_PATH));
  const fs::path home = files::make_private_directory(deep, ".tmp");
  EXPECT_EQ(home.parent_path(), deep);
  files::make_directories(home / ".halvo" / "a");
  files::write_whole_file(home / ".halvo" / "a" / "settings.json", "{}");
  EXPECT_TRUE(files::entry_exists(home / ".halvo" / "a" / "settings.json"));
  EXPECT_FALSE(files::entry_exists(home / ".halvo" / "b"));
  files::remove_tree(home);
  EXPECT_FALSE(files::entry_exists(home));
  EXPECT_TRUE(files::entry_exists(deep));
  files::remove_tree(base);
  EXPECT_FALSE(files::entry_exists(base));
}

}  // namespace
