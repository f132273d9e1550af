/*
 * Escapes arbitrary bytes for XML in one pass: each step decodes one code point, then writes it as
 * a visible escape, a reference or its own UTF-8 bytes. Bad input is never an error; it turns into
 * U+FFFD, which takes the same path as other characters. Each decode consumes at least one byte,
 * so the loop always ends.
 */
#include "harness/xml_text.hpp"

#include <cstdint>
#include <cstdio>

namespace harness {

namespace {

constexpr char32_t replacement = 0xFFFD;

// length counts the input bytes to skip; for malformed input it is 1, not the length the lead byte
// announced.
struct Decoded {
  char32_t code;
  std::size_t length;
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The lowest and highest allowed second byte of a sequence rule out overlong
// forms, surrogates and code points past U+10FFFF.
Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    // A lower second byte after 0xE0 would encode a code point below 0x800 in three bytes; after
    // 0xED, one above 0x9F would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {replacement, 1};
  }
  // A cut-off sequence is given up one byte at a time: E2 82 at the end of the text yields two
  // U+FFFD.
  if (at + length > text.size()) return {replacement, 1};
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return {replacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!is_continuation(byte)) return {replacement, 1};
    // Each byte adds six bits: for E2 82 AC the code goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, length};
}

// Surrogates need no test here, since decode_utf8 never returns one.
bool forbidden_in_xml(char32_t code) {
  if (code < 0x20) return code != '\t' && code != '\n' && code != '\r';
  return code == 0xFFFE || code == 0xFFFF;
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

void append_visible_escape(std::string& out, char32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%x}", static_cast<unsigned>(code));
  out += text;
}

// Returns false when `code` needs no reference and is copied as it is.
bool append_reference(std::string& out, char32_t code, XmlPlace place) {
  switch (code) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&apos;";
      return true;
    case '\r':
      out += "&#13;";
      return true;
    case '\n':
    case '\t':
      if (place == XmlPlace::content) return false;
      out += code == '\n' ? "&#10;" : "&#9;";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string xml_escape(std::string_view text, XmlPlace place) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = decode_utf8(text, at);
    at += decoded.length;
    // Tested first because append_reference returns false for these too, and they would then be
    // copied raw.
    if (forbidden_in_xml(decoded.code)) {
      append_visible_escape(out, decoded.code);
    } else if (!append_reference(out, decoded.code, place)) {
      append_utf8(out, decoded.code);
    }
  }
  return out;
}

}  // namespace harness
