/*
 * Converts text between UTF-8 and UTF-16 in one forward pass each way, the index moving on by what
 * each character took. to_utf8 and exact_utf8 share append_from_utf16 and differ only in its
 * result: one drops it, the other turns false into nothing.
 */
#include "process/wide_text_windows.hpp"

#include <cstddef>
#include <cstdint>

#include "process/utf8.hpp"

namespace process {

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` in UTF-8, an unpaired surrogate as U+FFFD; false when there was
// one.
bool append_from_utf16(std::string& out, std::wstring_view text) {
  bool exact = true;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[at]));
    // The bound is tested before the next unit is read, so a high surrogate that ends the text
    // falls through to the replacement below.
    if (is_high_surrogate(unit) && at + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[at + 1]));
      if (is_low_surrogate(next)) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++at;
        continue;
      }
    }
    // Only this one unit is used up, so the unit after a lone high surrogate is still read on its
    // own.
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, replacement_character);
      exact = false;
      continue;
    }
    append_utf8(out, unit);
  }
  return exact;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedChar decoded = decode_utf8(text, at);
    if (decoded.code < 0x10000) {
      wide += static_cast<wchar_t>(decoded.code);
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper bits give 0xD83D, its low ten 0xDE00.
      wide += static_cast<wchar_t>(0xD800 + ((decoded.code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((decoded.code - 0x10000) & 0x3FF));
    }
    at += decoded.length;
  }
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  append_from_utf16(narrow, text);
  return narrow;
}

std::optional<std::string> exact_utf8(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  if (!append_from_utf16(narrow, text)) return std::nullopt;
  return narrow;
}

}  // namespace process
