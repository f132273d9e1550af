#pragma once

// What the Windows parts of the tool share: UTF-8 and UTF-16 text, and
// Windows error numbers as std::error_code. Built on Windows alone.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk {

/// The byte every lock of the tool covers (its offset, low and high
/// halves): far past any content, so that a lock, which Windows enforces on
/// reads and writes of its range, never keeps a reader or writer out.
inline constexpr unsigned long lock_byte_low = 0xFFFFFFFEu;
inline constexpr unsigned long lock_byte_high = 0x7FFFFFFFu;

/// UTF-8 text as UTF-16 (invalid bytes become U+FFFD).
std::wstring widen(std::string_view text);

/// UTF-16 text as UTF-8 (unpaired surrogates become U+FFFD).
std::string narrow(std::wstring_view text);

/// The error code of Windows error `err`: the matching std::errc where
/// there is one (ERROR_FILE_NOT_FOUND is ENOENT, ERROR_ALREADY_EXISTS is
/// EEXIST, a broken pipe is EPIPE, ...), else the Windows error with the
/// system's own text.
std::error_code windows_error_code(unsigned long err);

/// The form of `path` the system calls are given: for an absolute path, its
/// extended form (\\?\ or \\?\UNC\, made whole: no `.`, `..` or `/`), which
/// no length bounds, so that a home deeper than MAX_PATH works; any other
/// path as it is.
std::wstring system_path(const std::filesystem::path& path);

/// The error code of GetLastError(), read at once.
std::error_code last_windows_error();

}  // namespace vesk
