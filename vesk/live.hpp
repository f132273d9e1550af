#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/home.hpp"

namespace vesk {

/// One line of the commune log: what a listener said, and when.
struct CommuneEntry {
  std::string at;    ///< RFC 3339 UTC
  std::string from;  ///< the listener's id
  std::string body;  ///< what it said (valid UTF-8)
};

/// The entries of one listener, and how many lines of the log were skipped
/// because they did not have the expected form (whoever wrote them).
struct CommuneEntries {
  std::vector<CommuneEntry> entries;  ///< oldest first
  std::size_t skipped = 0;            ///< malformed, too deep or too long lines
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

/// The entries of the commune log written by listener `id`, oldest first,
/// with the count of lines that could not be read. Empty lines are not
/// counted.
CommuneEntries commune_entries_of(const Home& home, const std::string& id);

}  // namespace vesk
