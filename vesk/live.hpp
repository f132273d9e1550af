#pragma once

// The live agents' commune log: its entries, appending and reading them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/home.hpp"

namespace vesk {

/// One line of the commune log: what a listener said, and when.
struct CommuneEntry {
  std::string at;    ///< RFC 3339 UTC
  std::string from;  ///< the listener's id
  std::string body;  ///< what it said (valid UTF-8)
};

/// Longest commune line read, in bytes: a body of the largest size with
/// every byte escaped, and room for the other members.
inline constexpr std::size_t max_commune_line = 6u * 16u * 1024u * 1024u + 4096u;

/// Appends what listener `id` said to the commune log shared by the live
/// agents (`live/commune.log`): one compact JSON object per line with the
/// members `at` (RFC 3339 UTC), `from` (the id) and `body` (invalid UTF-8
/// replaced by U+FFFD).
void append_commune(const Home& home, const std::string& id, const std::string& body);

/// An entry as compact JSON with the members `at`, `from` and `body` in that
/// order, invalid UTF-8 replaced by U+FFFD, no line end.
std::string to_json_text(const CommuneEntry& entry);

/// Reads one line of the log: nothing unless it is a JSON object, nested at
/// most `max_json_depth` deep, whose `at`, `from` and `body` are strings.
std::optional<CommuneEntry> parse_commune_line(std::string_view line);

/// Hands each entry of the commune log written by listener `id` to `each`,
/// oldest first, reading the log as it goes, so memory does not grow with
/// the log. Returns how many lines could not be read (malformed, too deep or
/// too long, whoever wrote them); empty lines are not counted.
std::size_t each_commune_entry_of(const Home& home, const std::string& id,
                                  const std::function<void(const CommuneEntry&)>& each);

}  // namespace vesk
