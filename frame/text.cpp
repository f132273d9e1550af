/*
 * Fills the first "{}" of a message: "{} of {}" with "3" gives "3 of {}", and `fill` itself is not
 * searched.
 */
#include "frame/text.hpp"

namespace frame {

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
