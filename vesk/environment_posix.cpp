/*
 * Copies values out of getenv's storage; a variable set to nothing yields an empty string, not
 * nullopt.
 */
#include <cstdlib>

#include "vesk/environment.hpp"

namespace vesk {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<const char*> user_home_variables() { return {"HOME"}; }

}  // namespace vesk
