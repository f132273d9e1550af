// The only file of the tool that includes nlohmann-json: its templates are
// the slowest part of a build, so they are instantiated here once.
#include "vesk/json.hpp"

#include <nlohmann/json.hpp>

namespace vesk {

bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string and expose its brackets to the count.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With limit 2, "[[[" fails at the third bracket, while "[][][]" passes because depth
      // returns to 0 each time.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closer at depth 0 is ignored, since the unsigned depth would wrap to a huge value.
      --depth;
    }
  }
  return true;
}

std::string json_quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_valid_utf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();  // strict: throws on invalid UTF-8
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

JsonObjectText& JsonObjectText::key(std::string_view key) {
  // The text starts as "{", so its size is 1 only before the first member; later members need the
  // comma.
  if (text_.size() > 1) text_ += ',';
  text_ += json_quoted(key);
  text_ += ':';
  return *this;
}

JsonObjectText& JsonObjectText::string(std::string_view key, std::string_view value) {
  // The parameter hides the method of the same name, hence the explicit this.
  this->key(key).text_ += json_quoted(value);
  return *this;
}

JsonObjectText& JsonObjectText::integer(std::string_view key, long long value) {
  this->key(key).text_ += std::to_string(value);
  return *this;
}

JsonObjectText& JsonObjectText::boolean(std::string_view key, bool value) {
  this->key(key).text_ += value ? "true" : "false";
  return *this;
}

// The value goes in unquoted and unchecked, so it must be complete JSON or the whole object is
// malformed.
JsonObjectText& JsonObjectText::json(std::string_view key, std::string_view value_text) {
  this->key(key).text_ += value_text;
  return *this;
}

// The brace goes on a copy, so members can still be added after a call.
std::string JsonObjectText::text() const { return text_ + '}'; }

std::string json_array(std::span<const std::string> element_texts) {
  std::string text = "[";
  for (const std::string& element : element_texts) {
    if (text.size() > 1) text += ',';
    text += element;
  }
  return text + ']';
}

std::optional<JsonMembers> parse_json_object(std::string_view text) {
  // The depth is checked before parsing: a value nested deep enough would
  // exhaust the stack of the code that walks it.
  if (!json_nesting_within(text, max_json_depth)) return std::nullopt;
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  JsonMembers members;
  for (const auto& [key, member] : value.items()) {
    // The entry is made whatever its type and stays "other" for a float, null or nested value, so
    // callers can tell a mistyped member from a missing one.
    JsonMember& into = members[key];
    if (member.is_string()) {
      into.kind = JsonMember::Kind::string;
      into.string = member.get<std::string>();
    } else if (member.is_number_integer()) {
      into.kind = JsonMember::Kind::integer;
      into.integer = member.get<long long>();
    }
  }
  return members;
}

}  // namespace vesk
