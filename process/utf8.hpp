#pragma once

// UTF-8 read and written by hand, the same on every system: the suite's text
// is UTF-8 whatever the system's code page, and what is not UTF-8 is shown
// the one way everywhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace process {

/// The character that stands for bytes that are not UTF-8.
inline constexpr char32_t replacement_character = 0xFFFD;

/// One character read from bytes that may not be UTF-8.
struct DecodedChar {
  /// The code point, or U+FFFD for an ill-formed sequence.
  char32_t code;
  /// How many bytes it took: the whole sequence, or the maximal subpart of
  /// an ill-formed one (at least 1).
  std::size_t length;
  /// False when the bytes were not UTF-8 and `code` is U+FFFD in their place.
  bool valid;
};

/// Reads the character that starts at `at` (below `bytes.size()`). Each
/// maximal subpart of an ill-formed sequence (the Unicode recommended
/// practice) is one U+FFFD: a sequence is cut as soon as no valid
/// continuation of it exists, so overlong forms, surrogates and code points
/// past U+10FFFF are never read as characters.
DecodedChar decode_utf8(std::string_view bytes, std::size_t at);

/// Appends `code` encoded as UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace process
