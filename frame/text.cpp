#include "frame/text.hpp"

#include <cstdint>
#include <cstdio>

namespace frame {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The bounds a lead byte puts on the byte after it, and how many
// continuation bytes it needs in all. The narrower second-byte ranges rule out
// overlong forms, surrogates and code points above U+10FFFF, so a sequence
// is cut as soon as no valid continuation of it exists.
struct LeadInfo {
  int continuation_count;  // 0: not a lead byte at all
  std::uint8_t second_low;
  std::uint8_t second_high;
};

LeadInfo lead_info(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
  if (byte == 0xE0) return {2, 0xA0, 0xBF};
  if (byte == 0xED) return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
  if (byte == 0xF0) return {3, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
  if (byte == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

// Length of the well-formed sequence at `pos`, or the negated length of the
// maximal subpart of an ill-formed one (at least 1).
long sequence_length(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<std::uint8_t>(bytes[pos]);
  if (lead < 0x80) return 1;
  const LeadInfo info = lead_info(lead);
  if (info.continuation_count == 0) return -1;
  std::size_t next = pos + 1;
  for (int index = 0; index < info.continuation_count; ++index, ++next) {
    if (next >= bytes.size()) return -static_cast<long>(next - pos);
    const auto byte = static_cast<std::uint8_t>(bytes[next]);
    const std::uint8_t low = index == 0 ? info.second_low : 0x80;
    const std::uint8_t high = index == 0 ? info.second_high : 0xBF;
    if (byte < low || byte > high) return -static_cast<long>(next - pos);
  }
  return static_cast<long>(next - pos);
}

void append_unicode_escape(std::string& out, unsigned code_point) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code_point);
  out += buffer;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const long length = sequence_length(bytes, pos);
    if (length > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(length)));
      pos += static_cast<std::size_t>(length);
    } else {
      out += replacement_character;
      pos += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const long length = sequence_length(bytes, pos);
    if (length < 0) return false;
    pos += static_cast<std::size_t>(length);
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const auto byte = static_cast<std::uint8_t>(text[pos]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_unicode_escape(out, byte);
    } else if (byte == 0xC2 && pos + 1 < text.size() &&
               static_cast<std::uint8_t>(text[pos + 1]) < 0xA0 &&
               static_cast<std::uint8_t>(text[pos + 1]) >= 0x80) {
      // U+0080..U+009F are control characters as well.
      append_unicode_escape(out, static_cast<std::uint8_t>(text[pos + 1]));
      ++pos;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

std::string fill_braces(std::string_view message, std::string_view fill) {
  const std::size_t at = message.find("{}");
  if (at == std::string_view::npos) return std::string(message);
  std::string out;
  out.reserve(message.size() + fill.size());
  out.append(message.substr(0, at));
  out.append(fill);
  out.append(message.substr(at + 2));
  return out;
}

}  // namespace frame
