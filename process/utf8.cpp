#include "process/utf8.hpp"

#include <cstdint>

namespace process {

namespace {

// The bounds a lead byte puts on the byte after it, and how many
// continuation bytes it needs in all. The narrower second-byte ranges are
// what rules out overlong forms, surrogates and code points past U+10FFFF.
struct LeadInfo {
  std::size_t continuation_count;  // 0: not a lead byte at all
  std::uint8_t second_low;
  std::uint8_t second_high;
  std::uint8_t payload_mask;
};

LeadInfo lead_info(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF, 0x1F};
  if (byte == 0xE0) return {2, 0xA0, 0xBF, 0x0F};
  if (byte == 0xED) return {2, 0x80, 0x9F, 0x0F};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF, 0x0F};
  if (byte == 0xF0) return {3, 0x90, 0xBF, 0x07};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF, 0x07};
  if (byte == 0xF4) return {3, 0x80, 0x8F, 0x07};
  return {0, 0, 0, 0};
}

}  // namespace

DecodedChar decode_utf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadInfo info = lead_info(lead);
  if (info.continuation_count == 0) return {replacement_character, 1, false};
  char32_t code = lead & info.payload_mask;
  std::size_t next = at + 1;
  for (std::size_t index = 0; index < info.continuation_count; ++index, ++next) {
    if (next >= bytes.size()) return {replacement_character, next - at, false};
    const auto byte = static_cast<std::uint8_t>(bytes[next]);
    const std::uint8_t low = index == 0 ? info.second_low : 0x80;
    const std::uint8_t high = index == 0 ? info.second_high : 0xBF;
    if (byte < low || byte > high) return {replacement_character, next - at, false};
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, next - at, true};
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

}  // namespace process
