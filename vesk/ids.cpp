#include "vesk/ids.hpp"

#include "vesk/tool_error.hpp"

namespace vesk {

namespace {

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

}  // namespace

bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > max_id_length) return false;
  if (id == "." || id == "..") return false;
  if (id.front() == '-') return false;
  for (char c : id) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

std::string checked_id(std::string_view id, std::string_view role) {
  if (!is_valid_id(id)) {
    throw ToolError("error: invalid " + std::string(role) + " '" + std::string(id) +
                        "': ids are 1 to 64 letters, digits, '.', '_' or '-', "
                        "not '.' or '..', and do not start with '-'",
                    exit_usage);
  }
  return std::string(id);
}

}  // namespace vesk
