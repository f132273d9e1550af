/*
 * Sorts and vets command-line words before a command acts on them. parse_command_args splits words
 * into options and positionals and enforces their number; checked_id then vets a positional that
 * is to serve as an id, and shown_id escapes a refused word for the error message. No state is
 * shared, and both parse_command_args and checked_id throw on bad input, so a value they return
 * needs no second test.
 */
#include "vesk/args.hpp"

#include <algorithm>

#include "vesk/errors.hpp"

namespace vesk {

namespace {

// Explicit ranges keep the answer independent of the locale, which isalnum would not.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-';
}

}  // namespace

bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > max_id_length) return false;
  // Both names pass the character test below, yet as a path component they mean the current and
  // the parent directory.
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
    // Where char is signed, a byte such as 0xe9 is negative, and the shift below would give a
    // negative index into digits.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      shown += '\\';
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      shown += "\\x";
      // High half first: a line feed, 0x0a, gives digits[0] and digits[10], so it shows as \x0a.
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

std::optional<std::string> CommandArgs::at(std::size_t index) const {
  if (index >= positional.size()) return std::nullopt;
  return positional[index];
}

CommandArgs parse_command_args(const std::vector<std::string>& args, const ArgShape& shape) {
  CommandArgs parsed;
  for (const std::string& arg : args) {
    // The empty test guards front(); an empty word counts as a positional and is left for
    // checked_id to refuse.
    if (!arg.empty() && arg.front() == '-') {
      bool allowed = std::find(shape.options.begin(), shape.options.end(), arg) !=
                     shape.options.end();
      if (!allowed) throw usage_error(shape.synopsis, "unknown option '" + shown_id(arg) + "'");
      parsed.options.insert(arg);
    } else {
      parsed.positional.push_back(arg);
    }
  }
  if (parsed.positional.size() < shape.min_positional) {
    throw usage_error(shape.synopsis, "missing argument");
  }
  if (parsed.positional.size() > shape.max_positional) {
    // The count exceeds max_positional, so this index exists and is the first surplus word.
    throw usage_error(shape.synopsis,
                      "unexpected argument '" + shown_id(parsed.positional[shape.max_positional]) + "'");
  }
  return parsed;
}

}  // namespace vesk
