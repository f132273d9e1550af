// Whether a text holds a piece: what most tests ask of a tool's or the
// suite's output.
#pragma once

#include <string_view>

namespace test_common {

inline bool holds(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

}  // namespace test_common
