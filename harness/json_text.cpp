/*
 * Turns text and durations into JSON tokens through nlohmann::json; indent -1 keeps a token on one
 * line, and replace avoids a throw on invalid UTF-8.
 */
#include "harness/json_text.hpp"

#include <nlohmann/json.hpp>

namespace harness {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

std::string json_seconds(std::chrono::duration<double> elapsed) {
  return nlohmann::json(elapsed.count()).dump();
}

}  // namespace harness
