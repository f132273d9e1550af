#pragma once

// Text between the suite's UTF-8 and the UTF-16 of the wide Win32 calls.
// Neither conversion fails: what the other form cannot hold becomes U+FFFD,
// as in the reports. A path that must name the same file after the round
// trip is converted with exact_utf8, whose caller decides what a path
// UTF-8 cannot hold means.

#include <optional>
#include <string>
#include <string_view>

namespace process {

/// `text` (UTF-8) in UTF-16. Each maximal subpart of an ill-formed sequence
/// (a stray or missing continuation byte, an overlong form, an encoded
/// surrogate, a code point past U+10FFFF) becomes one U+FFFD.
std::wstring to_wide(std::string_view text);

/// `text` (UTF-16) in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

/// `text` (UTF-16) in UTF-8, or nothing when it holds an unpaired surrogate
/// (which Windows names may, and UTF-8 cannot hold).
std::optional<std::string> exact_utf8(std::wstring_view text);

}  // namespace process
