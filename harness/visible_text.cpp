/*
 * Copies text byte by byte, turning control characters into printable escapes; the result can be
 * longer than the input, so the reserve is only a first guess.
 */
#include "harness/visible_text.hpp"

#include <cstdio>

namespace harness {

namespace {

void append_escape(std::string& out, unsigned code) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u{%x}", code);
  out += escape;
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // would count as below 0x20.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
      append_escape(out, byte);
    } else if (byte == 0xc2 && pos + 1 < text.size() &&
               static_cast<unsigned char>(text[pos + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[pos + 1]) <= 0x9f) {
      // A C1 control such as CSI (U+009B) acts like ESC [ on many terminals.
      append_escape(out, static_cast<unsigned char>(text[++pos]));
    } else {
      out += text[pos];
    }
  }
  return out;
}

}  // namespace harness
