#include "process/wide_text_windows.hpp"

#include <cstddef>
#include <cstdint>

namespace process {

namespace {

constexpr char32_t replacement = 0xFFFD;

// One character read from UTF-8 that may be ill-formed.
struct Decoded {
  char32_t code;
  std::size_t length;
};

// The byte after a lead byte has narrower bounds than the rest: they are
// what rules out overlong forms, surrogates and code points past U+10FFFF,
// so that each maximal subpart of an ill-formed sequence is cut off where
// it stops being a prefix of a valid one (the Unicode recommended practice,
// which the reports follow too).
Decoded decode(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t count = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {replacement, 1};
  }
  std::size_t next = at + 1;
  for (std::size_t index = 0; index < count; ++index, ++next) {
    if (next >= bytes.size()) return {replacement, next - at};
    const auto byte = static_cast<std::uint8_t>(bytes[next]);
    if (byte < (index == 0 ? low : 0x80) || byte > (index == 0 ? high : 0xBF)) {
      return {replacement, next - at};
    }
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, next - at};
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` in UTF-8, an unpaired surrogate as U+FFFD; false when there was
// one.
bool append_from_utf16(std::string& out, std::wstring_view text) {
  bool exact = true;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[at]));
    if (is_high_surrogate(unit) && at + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[at + 1]));
      if (is_low_surrogate(next)) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++at;
        continue;
      }
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, replacement);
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
    const Decoded decoded = decode(text, at);
    if (decoded.code < 0x10000) {
      wide += static_cast<wchar_t>(decoded.code);
    } else {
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
