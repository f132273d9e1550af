#pragma once

#include <string>
#include <string_view>

namespace harness {

/// The Windows parts of the harness take UTF-8 at their seams (paths and
/// messages in std::string) and speak UTF-16 to the system.

/// `text` (UTF-8) in UTF-16; an invalid byte becomes U+FFFD.
std::wstring to_wide(std::string_view text);

/// `text` (UTF-16) in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

/// The system's message for the Windows error `code` (as GetLastError gives
/// it), in UTF-8, without its final line break.
std::string system_message(unsigned long code);

}  // namespace harness
