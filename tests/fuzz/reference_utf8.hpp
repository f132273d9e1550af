#pragma once

// A small UTF-8 decoder of the fuzz targets' own, written from the code point
// ranges rather than from byte tables, against which the suite's decoder and
// every escaper built on it are checked.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

// How many bytes a sequence led by `lead` has; 0 for no lead byte.
inline std::size_t encoded_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

// The code point of an `n`-byte sequence whose first `k` bytes are `bytes`
// and whose other continuation bytes are all `fill`.
inline std::uint32_t assemble(std::string_view bytes, std::size_t n, std::size_t k, std::uint8_t fill) {
  static constexpr std::uint8_t lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t code = static_cast<std::uint8_t>(bytes[0]) & lead_mask[n];
  for (std::size_t index = 1; index < n; ++index) {
    const auto byte = index < k ? static_cast<std::uint8_t>(bytes[index]) : fill;
    code = (code << 6) | (byte & 0x3F);
  }
  return code;
}

// Whether the `k` bytes at the front of `bytes` begin the encoding of some
// Unicode scalar value: the code points their completions reach must meet
// the range that needs exactly this many bytes, outside the surrogates.
inline bool begins_a_scalar(std::string_view bytes, std::size_t k) {
  const std::size_t n = encoded_length(static_cast<std::uint8_t>(bytes[0]));
  if (n < 2 || k > n || k > bytes.size()) return false;
  for (std::size_t index = 1; index < k; ++index) {
    if ((static_cast<std::uint8_t>(bytes[index]) & 0xC0) != 0x80) return false;
  }
  static constexpr std::uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
  static constexpr std::uint32_t highest[] = {0, 0, 0x7FF, 0xFFFF, 0x10FFFF};
  const std::uint32_t low = std::max(assemble(bytes, n, k, 0x80), lowest[n]);
  const std::uint32_t high = std::min(assemble(bytes, n, k, 0xBF), highest[n]);
  if (low > high) return false;
  return !(low >= 0xD800 && high <= 0xDFFF);
}

/// `bytes` with each maximal subpart of an ill-formed sequence replaced by
/// U+FFFD.
inline std::string reference_lossy(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::string_view rest = bytes.substr(pos);
    const std::size_t n = encoded_length(static_cast<std::uint8_t>(rest[0]));
    if (n == 1) {
      out += rest[0];
      ++pos;
      continue;
    }
    std::size_t longest = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      if (begins_a_scalar(rest, k)) longest = k;
    }
    if (longest == n && n > 0) {
      out += rest.substr(0, n);
      pos += n;
    } else {
      out += replacement;
      pos += std::max<std::size_t>(longest, 1);
    }
  }
  return out;
}

/// The code points of `text`, which must be well-formed UTF-8.
inline std::vector<std::uint32_t> code_points(std::string_view text) {
  std::vector<std::uint32_t> codes;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = encoded_length(static_cast<std::uint8_t>(text[pos]));
    codes.push_back(n == 1 ? static_cast<std::uint8_t>(text[pos]) : assemble(text.substr(pos), n, n, 0));
    pos += n;
  }
  return codes;
}

}  // namespace fuzz
