#pragma once

#include <string>
#include <string_view>

namespace frame {

/// Decodes bytes as UTF-8, replacing each maximal subpart of an ill-formed
/// sequence with U+FFFD (the Unicode recommended practice); valid text comes
/// out unchanged.
std::string utf8_lossy(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// `text` in double quotes, with '"' and '\\' escaped and control characters
/// written as escapes (\n, \r, \t, \u{1b}, ...), for failure messages that
/// show captured output quoted.
std::string quoted(std::string_view text);

/// `message` with its first "{}" replaced by `fill` (unchanged when it holds
/// no "{}").
std::string fill_braces(std::string_view message, std::string_view fill);

}  // namespace frame
