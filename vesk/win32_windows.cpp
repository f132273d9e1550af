/*
 * Turns Windows error numbers into std::error_code, converts text between UTF-8 and UTF-16, and
 * puts absolute paths into extended form. An error number goes first through a table of errno
 * values; a match is returned in the generic category, and the rest keep their Windows number in a
 * category of their own. That category asks the system for its text only when a message is wanted,
 * and uses the UTF-16 conversion to return it as UTF-8.
 */
#include "vesk/win32.hpp"

#include <windows.h>

#include <cerrno>
#include <utility>

namespace vesk {

namespace {

class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int value) const override {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(value), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "Windows error " + std::to_string(value);
    std::string message = narrow(std::wstring_view(text, length));
    ::LocalFree(text);
    // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
    // denied", ready to stand inside a longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
    return message;
  }
};

// The callers above the file layer compare with std::errc, as on POSIX.
int errno_of(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DELETE_PENDING:  // it is going away
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    // Another program holds the file open for a moment: not a fault of the
    // entry, so a message is never set aside for it.
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    default:
      // Zero means no match, so the caller keeps the Windows number.
      return 0;
  }
}

}  // namespace

std::wstring widen(std::string_view text) {
  // The conversion call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures, the second fills. With an explicit size no terminator is
  // counted: the two bytes of "é" give a length of 1.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::error_code windows_error_code(unsigned long err) {
  // An error_code holds a pointer to its category, and categories compare by address, so there is
  // one instance that outlives the call.
  static const WindowsCategory category;
  if (const int mapped = errno_of(err)) return std::error_code(mapped, std::generic_category());
  return std::error_code(static_cast<int>(err), category);
}

// Call it before any other Windows call, which could overwrite the thread's last error.
std::error_code last_windows_error() { return windows_error_code(::GetLastError()); }

// GetFullPathNameW works on the text alone, whatever its length; the
// extended form takes every character as it is, so it is given a whole path.
std::wstring system_path(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  if (!path.is_absolute() || text.rfind(L"\\\\?\\", 0) == 0) return text;
  std::wstring full(text.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return text;
    // On success the size leaves out the terminator; when the buffer is too small it is the room
    // needed, terminator included. So a size equal to the buffer's means another round.
    if (size < full.size()) {
      full.resize(size);
      break;
    }
    full.resize(size);
  }
  // \\server\share becomes \\?\UNC\server\share, its two leading backslashes dropped; C:\a\..\b,
  // by now C:\b, becomes \\?\C:\b.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace vesk
