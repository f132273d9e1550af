/*
 * Makes uniquely named directories, removes trees and writes files through Win32 calls, turning
 * failures into exceptions. Removal is recursive: remove_tree reads the attributes of the starting
 * path and passes them to remove_entry, which chooses how to remove a link, a directory or a file,
 * and remove_directory hands what it lists back to remove_entry. Children go before their
 * directory, since RemoveDirectoryW takes only an empty one.
 */
#include <windows.h>

#include <random>
#include <string>

#include "process/files.hpp"
#include "process/system_windows.hpp"

namespace process {
namespace {

namespace fs = std::filesystem;

std::wstring random_suffix(std::random_device& random) {
  static constexpr wchar_t letters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring suffix;
  // The count leaves out the literal's terminating null: 26 + 26 + 10 = 62, so the index runs from
  // 0 to 61.
  for (int index = 0; index < 6; ++index) suffix.push_back(letters[random() % 62]);
  return suffix;
}

// Declared ahead because it and remove_directory call each other.
void remove_entry(const std::wstring& path, const WIN32_FIND_DATAW& found);

void throw_for(const std::string& what, const std::wstring& path) {
  throw_last_error(what + " " + to_utf8(path));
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
    if (::GetLastError() == ERROR_PATH_NOT_FOUND) return;
    throw_for("failed to open", path);
  }
  // The search handle has no owner object, so a throw from a nested removal must close it on the
  // way out.
  try {
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") remove_entry(path + L"\\" + found.cFileName, found);
    } while (::FindNextFileW(search, &found));
    // FindNextFileW returns false at the normal end too; only the error code tells that from a
    // failed read.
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
  // CreateDirectoryW fails on a name that exists: the directory is ours alone.
  for (int attempt = 0;; ++attempt) {
    const fs::path candidate = base / (to_wide(prefix) + random_suffix(random));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    const DWORD error = ::GetLastError();
    // Attempts 0 to 99 draw another name after a collision; a collision on attempt 100, or any
    // other error at once, throws.
    if (error == ERROR_ALREADY_EXISTS && attempt < 100) continue;
    throw_windows_error(error, "failed to create a sandbox home in " + to_utf8(base.wstring()));
  }
}

void remove_tree(const fs::path& path) {
  fs::path target = path;
  // A trailing separator leaves the filename empty; the parent path then names the same directory
  // without it.
  if (!target.has_filename()) target = target.parent_path();
  const std::wstring wide = target.wstring();
  WIN32_FIND_DATAW found{};
  // For a link these are its own attributes, not its target's, so a link given as the root is
  // itself removed.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    throw_windows_error(error, "failed to open " + to_utf8(wide));
  }
  found.dwFileAttributes = attributes;
  remove_entry(wide, found);
}

void write_whole_file(const fs::path& path, std::string_view content) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_last_error("failed to open " + to_utf8(path.wstring()));
  while (!content.empty()) {
    // WriteFile takes a 32-bit size, so content goes out in pieces: 2.5 MiB as 1, 1 and 0.5 MiB. A
    // short write leaves its rest for the next pass.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file.get(), content.data(), size, &written, nullptr)) {
      throw_last_error("failed to write " + to_utf8(path.wstring()));
    }
    content.remove_prefix(written);
  }
  // Closed by hand so that a failure is reported; release keeps the destructor from closing it
  // again.
  if (!::CloseHandle(file.release()))
    throw_last_error("failed to write " + to_utf8(path.wstring()));
}

}  // namespace process
