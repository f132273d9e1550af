/*
 * Turns a report path into a target and carries out the file work on it through the Windows API
 * and the C runtime. Resolving comes first and writes nothing: a path becomes a streamed device, a
 * file still to be made, or an existing file looked up by its handle, each with an identity text
 * for telling targets apart. The later calls work from that result, opening the stream, or making
 * a temporary file, closing it and moving it over the target.
 */
#include "harness/report/report_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <new>
#include <string_view>

#include "harness/guardian/guardian_link.hpp"
#include "harness/report/report_file_primitives.hpp"
#include "harness/text/wide_text.hpp"
#include "harness/system/write_all.hpp"

namespace harness {

namespace {

// Takes a GetLastError code. Passed straight to the int overload of cannot_write, it would be read
// as an errno, whose numbers mean other things.
std::string cannot_write_system(std::string_view path, DWORD error) {
  return cannot_write(path, system_message(error));
}

// Closes the handle it holds when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (*this) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so both values count as no
  // handle.
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The volume and file index: what two names of one file share.
std::string file_identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  return "file " + std::to_string(info.dwVolumeSerialNumber) + ':' +
         std::to_string(info.nFileIndexHigh) + ':' + std::to_string(info.nFileIndexLow);
}

// Devices are opened as they are and never looked into first: opening a pipe
// only to look would take one of its instances.
bool is_device(const std::wstring& path) {
  if (path.starts_with(L"\\\\.\\")) return true;
  std::wstring name;
  for (const wchar_t letter : path) name += static_cast<wchar_t>(std::towupper(letter));
  return name == L"NUL" || name == L"CON" || name == L"CONOUT$";
}

std::variant<ReportTarget, std::string> streamed(const std::string& given) {
  return ReportTarget{given, ReportTarget::Kind::streamed, given, std::nullopt, "path " + given};
}

// A file to make: its folder must exist. Names differing in case name one file.
std::variant<ReportTarget, std::string> new_file(const std::string& given,
                                                 const std::wstring& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = L".";
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return cannot_write_system(given, ::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return cannot_write_system(given, ERROR_PATH_NOT_FOUND);
  }
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  if (error) return cannot_write(given, error.message());
  // Made absolute and normal first, so that two spellings give one text: with `C:\Work` as the
  // current folder, `Out.xml` and `.\sub\..\out.xml` both become `path c:\work\out.xml`.
  std::wstring identity = whole.lexically_normal().wstring();
  for (wchar_t& letter : identity) letter = static_cast<wchar_t>(std::towlower(letter));
  return ReportTarget{given, ReportTarget::Kind::replaced, given, std::nullopt,
                      "path " + to_utf8(identity)};
}

// An existing file is put in place where its links lead, so the link stays.
std::variant<ReportTarget, std::string> existing_file(const std::string& given,
                                                      const std::wstring& path) {
  // Asks only for the attributes and shares everything, so a file that others have open can still
  // be looked at. Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links, so the handle is
  // the final file's.
  const Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return cannot_write_system(given, ::GetLastError());
  // A name that is_device does not know can still lead to something other than a disk file; that
  // is streamed, not replaced.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return streamed(given);
  const std::string identity = file_identity(handle.get());
  if (identity.empty()) return cannot_write_system(given, ::GetLastError());
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle.get(), final_path.data(),
                                    static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return cannot_write_system(given, ::GetLastError());
    // On success the length leaves out the ending null and so is below the buffer's size;
    // otherwise it is the size needed, null included. A path of 300 characters gives 301 against
    // MAX_PATH (260), the buffer grows to 301, and the next call returns 300 and ends the loop.
    if (length < final_path.size()) {
      final_path.resize(length);
      break;
    }
    final_path.resize(length);
  }
  // The file is put in place by this name: one UTF-8 cannot hold would name
  // another file on its way back.
  std::optional<std::string> file = exact_utf8(final_path);
  if (!file) return cannot_write(given, "the path of the file it reaches is not valid UTF-16");
  // The empty Existing says only that a file is there; make_temporary takes nothing from it here.
  return ReportTarget{given, ReportTarget::Kind::replaced, std::move(*file),
                      ReportTarget::Existing{}, identity};
}

}  // namespace

std::variant<ReportTarget, std::string> resolve_report_path(const std::string& path) {
  if (path.empty()) return cannot_write_system(path, ERROR_PATH_NOT_FOUND);
  const std::wstring wide = to_wide(path);
  if (is_device(wide)) return streamed(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Only a missing last name leads to a new file; a missing folder comes back as
    // ERROR_PATH_NOT_FOUND and is refused here.
    if (error != ERROR_FILE_NOT_FOUND) return cannot_write_system(path, error);
    return new_file(path, wide);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return cannot_write(path, EISDIR);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return cannot_write_system(path, ERROR_ACCESS_DENIED);
  }
  return existing_file(path, wide);
}

std::string regular_file_identity(int fd) {
  if (fd < 0) return {};
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return {};
  return file_identity(handle);
}

// Binary, so the report reaches the file byte for byte; not inherited, so
// no tool a case starts holds it.
constexpr int report_flags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;

std::variant<int, std::string> open_streamed(const ReportTarget& target) {
  int fd = -1;
  if (const errno_t error =
          ::_wsopen_s(&fd, to_wide(target.file).c_str(), report_flags, _SH_DENYNO, 0)) {
    return write_failure_reason(error);
  }
  return fd;
}

MadeTemporary make_temporary(const std::string& name, const ReportTarget&) {
  int fd = -1;
  // _O_EXCL makes the open fail with EEXIST when the name exists, which sets name_taken so that
  // another name is drawn. Without _S_IWRITE the new file would be read-only.
  const errno_t error = ::_wsopen_s(&fd, to_wide(name).c_str(), report_flags | _O_CREAT | _O_EXCL,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (error != 0) return {-1, error == EEXIST, write_failure_reason(error)};
  return {fd, false, {}};
}

int close_report(int fd) noexcept { return ::_close(fd) == 0 ? 0 : errno; }

int remove_temporary(const std::string& path) noexcept {
  // to_wide allocates, and an exception leaving a noexcept function would end the program.
  try {
    return ::_wunlink(to_wide(path).c_str()) == 0 || errno == ENOENT ? 0 : errno;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

std::optional<std::string> put_in_place(const std::string& temporary, const std::string& file) {
  // The temporary file stands beside the target, so the move stays within one folder; without
  // MOVEFILE_REPLACE_EXISTING it would fail on an earlier report.
  if (::MoveFileExW(to_wide(temporary).c_str(), to_wide(file).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return std::nullopt;
  }
  return system_message(::GetLastError());
}

}  // namespace harness
