/*
 * Wraps Win32 calls so that their failures come out as std::system_error with the system's text.
 * An error number passes through windows_error into a code of one shared category, whose message()
 * asks system_message for the words. own_program_path and make_event fail through
 * throw_last_error, which reads the thread's last error and so has to follow the failed call
 * directly.
 */
#include "process/system_windows.hpp"

namespace process {

void UniqueHandle::reset(void* handle) {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  // INVALID_HANDLE_VALUE is stored as null, so the null test above is enough before closing.
  handle_ = valid(handle) ? handle : nullptr;
}

std::string system_message(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(error);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // Copied out before LocalFree, since `text` only views the system's buffer.
  std::string message = to_utf8(text);
  ::LocalFree(buffer);
  return message;
}

namespace {

// The Win32 errors, with the system's text as their messages.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int error) const override {
    return system_message(static_cast<DWORD>(error));
  }
};

const std::error_category& windows_category() {
  // A function-local constant without state: the category's identity.
  static const WindowsCategory category;
  return category;
}

}  // namespace

std::error_code windows_error(DWORD error) {
  // The cast to int is undone in message(), so codes above INT_MAX keep their value.
  return std::error_code(static_cast<int>(error), windows_category());
}

void throw_windows_error(DWORD error, const std::string& what) {
  throw std::system_error(windows_error(error), what);
}

void throw_last_error(const std::string& what) { throw_windows_error(::GetLastError(), what); }

std::wstring own_program_path(const std::string& what) {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) throw_last_error(what);
    // A cut path returns the full buffer size, so only a smaller result is whole: a 300-character
    // path fails at 260 and fits at 520.
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    // Cut short: the path is longer than the buffer.
    path.resize(path.size() * 2);
  }
}

UniqueHandle make_event() {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) throw_last_error("failed to create an event");
  return event;
}

}  // namespace process
