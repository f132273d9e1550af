#pragma once

#include <cstddef>
#include <string_view>

namespace vesk {

/// Deepest nesting of arrays and objects accepted in JSON the tool reads
/// from its home. Its own records nest one level; the limit only keeps a
/// planted line from exhausting the stack of the code that walks the value.
inline constexpr std::size_t max_json_depth = 32;

/// Whether the arrays and objects in the JSON text `text` nest at most
/// `limit` deep. Brackets inside strings do not count. The text need not be
/// valid JSON: this runs before parsing.
bool json_nesting_within(std::string_view text, std::size_t limit);

}  // namespace vesk
