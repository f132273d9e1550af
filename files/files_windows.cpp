#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <random>
#include <string>
#include <vector>

#include "files/files.hpp"
#include "process/system_windows.hpp"

namespace files {

using process::throw_last_error;
using process::throw_windows_error;
using process::to_utf8;
using process::to_wide;
using process::UniqueHandle;

namespace {

namespace fs = std::filesystem;

// `text` made absolute and rid of `.`, `..` and forward slashes, which the
// extended form takes as they are; the call works on text alone, whatever
// its length.
std::wstring plain_full_path(std::wstring text) {
  for (wchar_t& c : text) c = c == L'/' ? L'\\' : c;
  std::wstring full(text.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) throw_last_error("failed to resolve " + to_utf8(text));
    if (size < full.size()) {
      full.resize(size);
      break;
    }
    full.resize(size);
  }
  return full;
}

// Every call below takes the extended form of its path, which has no length
// bound (MAX_PATH binds the plain form): a home may lie in a temporary folder
// whose path is long already. The caller keeps the plain form.
std::wstring extended(const fs::path& path) {
  std::wstring text = path.wstring();
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  const std::wstring full = plain_full_path(std::move(text));
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The plain form of an extended path, for messages.
std::string plain(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return to_utf8(L"\\\\" + path.substr(8));
  if (path.rfind(L"\\\\?\\", 0) == 0) return to_utf8(std::wstring_view(path).substr(4));
  return to_utf8(path);
}

// A protected access list that lets in this user alone, and the system (the
// root of POSIX), inherited by everything made inside: what 0700 is on POSIX,
// whatever the access list of the folder the home is made in.
class PrivateSecurity {
 public:
  PrivateSecurity() {
    const std::wstring text = L"D:P(A;OICI;FA;;;" + user_sid() + L")(A;OICI;FA;;;SY)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor_, nullptr)) {
      throw_last_error("failed to make the access list of a sandbox home");
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~PrivateSecurity() { ::LocalFree(descriptor_); }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  static std::wstring user_sid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
      throw_last_error("failed to read this process's user");
    }
    const UniqueHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size == 0 ? sizeof(TOKEN_USER) : size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(),
                               static_cast<DWORD>(buffer.size()), &size)) {
      throw_last_error("failed to read this process's user");
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                  &text)) {
      throw_last_error("failed to read this process's user");
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
  }

  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

std::wstring random_suffix(std::random_device& random) {
  static constexpr wchar_t letters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring suffix;
  for (int index = 0; index < 6; ++index) suffix.push_back(letters[random() % 62]);
  return suffix;
}

void remove_entry(const std::wstring& path, const WIN32_FIND_DATAW& found);

void throw_for(const std::string& what, const std::wstring& path) {
  throw_last_error(what + " " + plain(path));
}

// A read-only entry is made writable first, as a POSIX removal would not
// care about its mode.
void remove_file(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    throw_for("failed to remove", path);
  }
}

void remove_directory(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Gone meanwhile; a path too long for the call would be an error.
    if (::GetLastError() == ERROR_PATH_NOT_FOUND &&
        ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return;
    }
    throw_for("failed to open", path);
  }
  try {
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") remove_entry(path + L"\\" + found.cFileName, found);
    } while (::FindNextFileW(search, &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) throw_for("failed to read", path);
  } catch (...) {
    ::FindClose(search);
    throw;
  }
  ::FindClose(search);
  if (!::RemoveDirectoryW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    throw_for("failed to remove", path);
  }
}

// A reparse point (a symbolic link, a junction) is removed itself, never
// what it points to: a directory one with RemoveDirectoryW, which removes
// the link alone.
void remove_entry(const std::wstring& path, const WIN32_FIND_DATAW& found) {
  const DWORD attributes = found.dwFileAttributes;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (directory) {
      if (!::RemoveDirectoryW(path.c_str())) throw_for("failed to remove", path);
    } else {
      remove_file(path, attributes);
    }
  } else if (directory) {
    remove_directory(path);
  } else {
    remove_file(path, attributes);
  }
}

}  // namespace

fs::path make_private_directory(const fs::path& base, std::string_view prefix) {
  std::random_device random;
  PrivateSecurity security;
  // CreateDirectoryW fails on a name that exists: the directory is ours alone.
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = to_wide(prefix) + random_suffix(random);
    if (::CreateDirectoryW(extended(base / name).c_str(), security.attributes())) {
      return base / name;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && attempt < 100) continue;
    throw_windows_error(error, "failed to create a sandbox home in " + to_utf8(base.wstring()));
  }
}

void make_directories(const fs::path& path) {
  const std::wstring wide = extended(path);
  if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND && path.has_relative_path() &&
      path.parent_path() != path) {
    make_directories(path.parent_path());
    if (::CreateDirectoryW(wide.c_str(), nullptr)) return;
    error = ::GetLastError();
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return;
  }
  throw_windows_error(error, "failed to create " + to_utf8(path.wstring()));
}

bool entry_exists(const fs::path& path) {
  return ::GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The variable GetTempPathW reads, read here as it does: it refuses a value
// longer than MAX_PATH.
std::wstring variable(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (size < value.size()) {
      value.resize(size);
      return value;
    }
    value.resize(size);
  }
}

fs::path temp_folder() {
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    const std::wstring value = variable(name);
    if (value.empty()) continue;
    std::wstring folder = plain_full_path(value);
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return fs::path(folder);
  }
  wchar_t folder[MAX_PATH + 1];
  const DWORD size = ::GetTempPathW(MAX_PATH + 1, folder);
  if (size == 0 || size > MAX_PATH) throw_last_error("failed to find the temporary folder");
  return fs::absolute(fs::path(std::wstring(folder, size)));
}

void remove_tree(const fs::path& path) {
  fs::path target = path;
  if (!target.has_filename()) target = target.parent_path();
  const std::wstring wide = extended(target);
  WIN32_FIND_DATAW found{};
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    throw_windows_error(error, "failed to open " + to_utf8(target.wstring()));
  }
  found.dwFileAttributes = attributes;
  remove_entry(wide, found);
}

void write_whole_file(const fs::path& path, std::string_view content) {
  UniqueHandle file(::CreateFileW(extended(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_last_error("failed to open " + to_utf8(path.wstring()));
  while (!content.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file.get(), content.data(), size, &written, nullptr)) {
      throw_last_error("failed to write " + to_utf8(path.wstring()));
    }
    content.remove_prefix(written);
  }
  if (!::CloseHandle(file.release()))
    throw_last_error("failed to write " + to_utf8(path.wstring()));
}

}  // namespace files
