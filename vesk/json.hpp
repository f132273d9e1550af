#pragma once

// The tool's JSON, read and written in this one place: the records and logs
// of the home and the output of `live psyche-download`. What it writes is
// compact (no spaces, no line end) and always UTF-8.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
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

/// `text` as a JSON string literal, quotes included, with the escapes of
/// compact JSON; bytes that are not UTF-8 become U+FFFD.
std::string json_quoted(std::string_view text);

/// Whether `text` is valid UTF-8, and so stands in JSON unchanged.
bool is_valid_utf8(std::string_view text);

/// One compact JSON object, written member by member in the order added.
class JsonObjectText {
 public:
  /// Adds a string member (invalid UTF-8 replaced, as by `json_quoted`).
  JsonObjectText& string(std::string_view key, std::string_view value);
  /// Adds an integer member.
  JsonObjectText& integer(std::string_view key, long long value);
  /// Adds `true` or `false`.
  JsonObjectText& boolean(std::string_view key, bool value);
  /// Adds a member whose value is already JSON text (an object, an array,
  /// `null`), written as it is.
  JsonObjectText& json(std::string_view key, std::string_view value_text);
  /// The object's text, closed.
  std::string text() const;

 private:
  JsonObjectText& key(std::string_view key);

  std::string text_ = "{";
};

/// A JSON array of values that are already JSON text, in order.
std::string json_array(std::span<const std::string> element_texts);

/// A member of a JSON object as the tool reads it: it only ever uses members
/// that are strings or integers, so every other value is only "other".
struct JsonMember {
  enum class Kind { string, integer, other };
  Kind kind = Kind::other;
  std::string string;     ///< the value when kind is string
  long long integer = 0;  ///< the value when kind is integer
};

/// The members of a JSON object by key; of a key given twice, the last.
using JsonMembers = std::map<std::string, JsonMember, std::less<>>;

/// Parses `text` as one JSON object whose arrays and objects nest at most
/// `max_json_depth` deep; nothing when it is anything else.
std::optional<JsonMembers> parse_json_object(std::string_view text);

}  // namespace vesk
