/*
 * Lets a word through as an id only when it passes the character and length rules; a refused word
 * is escaped before it goes into the thrown error.
 */
#include "vesk/ids.hpp"

#include "vesk/tool_error.hpp"

namespace vesk {

namespace {

// Plain ranges keep the locale out of it, and bytes beyond ASCII match none.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

}  // namespace

bool is_valid_id(std::string_view id) {
  // Empty goes first, since front() below needs a character.
  if (id.empty() || id.size() > max_id_length) return false;
  if (id == "." || id == "..") return false;
  if (id.front() == '-') return false;
  for (char c : id) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

std::string shown_id(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string shown;
  for (char c : text) {
    // Unsigned, so a high byte cannot give a negative index into digits: 0xe9 picks 14 and 9,
    // shown as \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      shown += '\\';
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    }
  }
  return shown;
}

std::string checked_id(std::string_view id, std::string_view role) {
  if (!is_valid_id(id)) {
    throw ToolError("error: invalid " + std::string(role) + " '" + shown_id(id) +
                        "': ids are 1 to 64 letters, digits, '.', '_' or '-', "
                        "not '.' or '..', and do not start with '-'",
                    exit_usage);
  }
  return std::string(id);
}

}  // namespace vesk
