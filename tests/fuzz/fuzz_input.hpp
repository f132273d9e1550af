#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// The fuzzer's bytes as a command line: the words between NUL bytes.
inline std::vector<std::string> split_words(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    words.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

/// Ends the run as a finding when `holds` is false.
inline void require(bool holds, const char* what) {
  if (!holds) {
    __builtin_printf("property broken: %s\n", what);
    __builtin_trap();
  }
}

}  // namespace fuzz
