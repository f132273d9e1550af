#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <utility>

#include "vesk/errors.hpp"
#include "vesk/home.hpp"
#include "vesk/liveness.hpp"
#include "vesk/win32.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Every open lets other openers read, write, rename and remove the entry, as
// POSIX does: a poll renames a message it holds open, and a listener's
// directory can be removed while a poll watches it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link (any reparse point) is opened as itself, never followed; a
// directory can be opened at all only with backup semantics.
constexpr DWORD open_as_is = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

std::wstring wide(const fs::path& path) { return system_path(path); }

// The attributes and identity of an open entry.
Result<BY_HANDLE_FILE_INFORMATION> info_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return last_windows_error();
  return info;
}

bool is_reparse_point(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

EntryKind kind_of_attributes(DWORD attributes) {
  if (is_reparse_point(attributes)) return EntryKind::link;
  if (is_directory(attributes)) return EntryKind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::regular;
}

Result<Fd> open_handle(const fs::path& path, DWORD access, DWORD disposition, DWORD flags,
                       SECURITY_ATTRIBUTES* security = nullptr) {
  const HANDLE handle =
      ::CreateFileW(wide(path).c_str(), access, share_all, security, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_windows_error();
  return Fd(handle);
}

// A directory below the root, opened as itself: ELOOP for a link, ENOTDIR
// for anything else that is no directory.
Result<Fd> open_directory_as_is(const fs::path& path) {
  Result<Fd> dir = open_handle(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               OPEN_EXISTING, open_as_is);
  if (!dir) return dir;
  Result<BY_HANDLE_FILE_INFORMATION> info = info_of(dir->get());
  if (!info) return info.error();
  if (is_reparse_point(info->dwFileAttributes)) return system_error_code(ELOOP);
  if (!is_directory(info->dwFileAttributes)) return system_error_code(ENOTDIR);
  return dir;
}

// The root is where the user put the home; a link there is theirs to make.
Result<Fd> open_root(const fs::path& root) {
  Result<Fd> dir = open_handle(root, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!dir) return dir;
  Result<BY_HANDLE_FILE_INFORMATION> info = info_of(dir->get());
  if (!info) return info.error();
  if (!is_directory(info->dwFileAttributes)) return system_error_code(ENOTDIR);
  return dir;
}

// What the home's entries are made with: a protected access list that lets
// the user alone (and the system) in, inherited by everything made inside,
// so nothing the tool makes is readable by other users whatever the access
// list of the folder the home is in. It is what 0700 and 0600 are on POSIX.
class PrivateSecurity {
 public:
  PrivateSecurity() = default;
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  std::error_code make() {
    Result<std::wstring> user = user_sid();
    if (!user) return user.error();
    const std::wstring text = L"D:P(A;OICI;FA;;;" + *user + L")(A;OICI;FA;;;SY)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor_, nullptr)) {
      return last_windows_error();
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
    return {};
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  static Result<std::wstring> user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return last_windows_error();
    }
    alignas(TOKEN_USER) unsigned char buf[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool got = ::GetTokenInformation(token, TokenUser, buf, sizeof buf, &size);
    const std::error_code error = got ? std::error_code() : last_windows_error();
    ::CloseHandle(token);
    if (error) return error;
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
      return last_windows_error();
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
  }

  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A folder that exists is no failure, also where the user may not make one
// beside it (C:\Users answers ERROR_ACCESS_DENIED, not that it exists).
std::error_code make_directory(const fs::path& path, PrivateSecurity& security) {
  if (::CreateDirectoryW(wide(path).c_str(), security.attributes())) return {};
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return {};
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && is_directory(attributes)) return {};
  return windows_error_code(err);
}

std::time_t time_of(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 100 ns ticks since 1601-01-01; the epoch is 11 644 473 600 s later.
  return static_cast<std::time_t>(ticks / 10000000u) - 11644473600LL;
}

}  // namespace

Result<Fd> open_directory_stepwise(NativeHandle, const fs::path&) {
  return system_error_code(ENOSYS);
}

// One component at a time, each opened as itself and refused when it is a
// link, so that no link below the root is followed. The handles are not
// kept open, so unlike openat2 a component swapped for a link between two
// opens is not noticed; on Windows, making a link takes a privilege the
// tool's users seldom hold.
Result<HomeDir> HomeDir::open(const HomePath& place) {
  Result<Fd> dir = open_root(place.root);
  fs::path at = place.root;
  for (const fs::path& part : place.rel) {
    if (!dir) break;
    if (part == "." || part == "..") return system_error_code(EXDEV);
    at /= part;
    dir = open_directory_as_is(at);
  }
  if (!dir) return dir.error();
  return HomeDir(place, std::move(dir).value());
}

Result<HomeDir> HomeDir::create(const HomePath& place) {
  PrivateSecurity security;
  if (auto error = security.make()) return error;
  // The root's missing parents, then the root: made as the user's alone.
  fs::path made;
  for (const fs::path& part : place.root) {
    made /= part;
    if (!made.has_relative_path()) continue;  // "C:\" or "\\server\share\"
    if (auto error = make_directory(made, security)) return error;
  }
  Result<HomeDir> dir = open({place.root, {}});
  for (const fs::path& part : place.rel) {
    if (!dir) break;
    if (auto error = make_directory(dir->place().full() / part, security)) return error;
    dir = dir->sub(utf8_of(part));
  }
  return dir;
}

Result<std::vector<DirEntry>> HomeDir::entries() const {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = wide(place_.full() / L"*");
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return last_windows_error();
  std::vector<DirEntry> entries;
  DWORD err = ERROR_SUCCESS;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back({narrow(name), kind_of_attributes(found.dwFileAttributes)});
    }
    if (!::FindNextFileW(search, &found)) err = ::GetLastError();
  } while (err == ERROR_SUCCESS);
  ::FindClose(search);
  if (err != ERROR_NO_MORE_FILES) return windows_error_code(err);
  return entries;
}

Result<EntryKind> HomeDir::kind_of(const std::string& name) const {
  const DWORD attributes = ::GetFileAttributesW(wide((place_ / name).full()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_windows_error();
  return kind_of_attributes(attributes);
}

Result<FileId> HomeDir::id() const {
  Result<FileStatus> status = file_status(fd());
  if (!status) return status.error();
  return status->id;
}

Result<FileId> HomeDir::id_of(const std::string& name) const {
  Result<Fd> entry =
      open_handle((place_ / name).full(), FILE_READ_ATTRIBUTES, OPEN_EXISTING, open_as_is);
  if (!entry) return entry.error();
  Result<FileStatus> status = file_status(entry->get());
  if (!status) return status.error();
  return status->id;
}

Result<std::time_t> HomeDir::modified_time(const std::string& name) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide((place_ / name).full()).c_str(), GetFileExInfoStandard, &data)) {
    return last_windows_error();
  }
  return time_of(data.ftLastWriteTime);
}

Result<Fd> HomeDir::open_file(const std::string& name, FileAccess access) const {
  DWORD rights = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  PrivateSecurity security;
  SECURITY_ATTRIBUTES* made_as = nullptr;
  if (access == FileAccess::append || access == FileAccess::append_new) {
    rights = GENERIC_READ | GENERIC_WRITE;
  } else if (access == FileAccess::write_new) {
    rights = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  }
  if (access == FileAccess::append_new || access == FileAccess::write_new) {
    disposition = CREATE_NEW;
    if (auto error = security.make()) return error;
    made_as = security.attributes();
  }
  Result<Fd> file = open_handle((place_ / name).full(), rights, disposition, open_as_is, made_as);
  if (!file) return file;
  Result<BY_HANDLE_FILE_INFORMATION> info = info_of(file->get());
  if (!info) return info.error();
  if (is_reparse_point(info->dwFileAttributes)) return system_error_code(ELOOP);
  Result<FileStatus> status = file_status(file->get());
  if (!status) return status.error();
  if (!status->regular) return make_error_code(HomeErrc::not_regular);
  return file;
}

Result<Fd> HomeDir::open_entry(const std::string& name) const {
  Result<Fd> entry = open_handle((place_ / name).full(), GENERIC_READ, OPEN_EXISTING, open_as_is);
  if (!entry) return entry;
  Result<BY_HANDLE_FILE_INFORMATION> info = info_of(entry->get());
  if (!info) return info.error();
  if (is_reparse_point(info->dwFileAttributes)) return system_error_code(ELOOP);
  return entry;
}

// Without MOVEFILE_REPLACE_EXISTING the rename fails when `to` exists; with
// MOVEFILE_WRITE_THROUGH it is on the device when it returns.
// Windows has no rename that may replace by accident, so the plan's
// "rename-noreplace" has nothing to stand for here.
std::error_code HomeDir::move_new(const std::string& from, const std::string& to,
                                  const FaultPlan&) const {
  if (::MoveFileExW(wide((place_ / from).full()).c_str(), wide((place_ / to).full()).c_str(),
                    MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return last_windows_error();
}

std::error_code HomeDir::replace(const std::string& from, const std::string& to) const {
  if (::MoveFileExW(wide((place_ / from).full()).c_str(), wide((place_ / to).full()).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return last_windows_error();
}

// A file removed while it is open somewhere keeps its name on Windows until
// the last handle closes, and no one can open or rename it meanwhile: a
// claim removed by its poll would stand in every other poll's way. So the
// entry is first renamed to a temporary name of its own, which no reader
// takes for a message and the sweep of temporaries clears, then removed.
std::error_code HomeDir::remove(const std::string& name) const {
  const std::string away_prefix =
      "." + name + ".removed.tmp." + std::to_string(this_process_id()) + ".";
  std::string away;
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    away = away_prefix + std::to_string(attempt);
    error = move_new(name, away);
    if (error != std::errc::file_exists) break;
  }
  if (error) return error;
  if (!::DeleteFileW(wide((place_ / away).full()).c_str())) return last_windows_error();
  return {};
}

// MoveFileExW writes each rename through (MOVEFILE_WRITE_THROUGH) and NTFS
// journals the creation of an entry, which FlushFileBuffers on the new file
// commits: nothing of the directory is left to flush. Windows has no flush
// of a directory handle opened for reading.
std::error_code HomeDir::sync() const { return {}; }

Result<HomeDir> HomeDir::sub(const std::string& name) const {
  Result<Fd> dir = open_directory_as_is((place_ / name).full());
  if (!dir) return dir.error();
  return HomeDir(place_ / name, std::move(dir).value());
}

}  // namespace vesk
