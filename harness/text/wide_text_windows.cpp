/*
 * Converts between UTF-8 and UTF-16 through the Windows API and fetches the system's error
 * messages. Each conversion calls the API twice, first to measure and then to fill a string of
 * that size, and throws if either call fails. system_message reads the UTF-16 text and returns it
 * through to_utf8.
 */
#include "harness/text/wide_text.hpp"

#include <windows.h>

#include <climits>
#include <system_error>

namespace harness {

namespace {

// The conversions take int counts; a report path or message is far below.
int length_of(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("text too long to convert");
  }
  return static_cast<int>(size);
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  // The API treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = length_of(text.size());
  // With an explicit length the count includes no terminator, so it is exactly the size of the
  // result.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "cannot convert text to UTF-16");
  }
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed) != needed) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "cannot convert text to UTF-16");
  }
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = length_of(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "cannot convert text to UTF-8");
  }
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), needed, nullptr,
                            nullptr) != needed) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "cannot convert text to UTF-8");
  }
  return narrow;
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, hence the cast of its address. Inserts are ignored because no
  // arguments are passed to fill placeholders such as %1.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
  // Copied first, since the system's buffer is freed next.
  std::wstring text(buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return to_utf8(text);
}

}  // namespace harness
