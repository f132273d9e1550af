#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace harness {

/// `text` as a JSON string literal, quotes included: quote, backslash and
/// every control character escaped; bytes that are not UTF-8 become U+FFFD,
/// so the line always parses.
std::string json_string(std::string_view text);

/// `elapsed` in seconds as a JSON number (a '.' whatever the locale).
std::string json_seconds(std::chrono::duration<double> elapsed);

}  // namespace harness
