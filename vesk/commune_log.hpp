#pragma once

#include <string>
#include <vector>

#include "vesk/home.hpp"

namespace vesk {

/// Appends what listener `id` said to the commune log shared by the live
/// agents (`live/commune.log`): one compact JSON object per line with the
/// members `at` (RFC 3339 UTC), `from` (the id) and `body` (invalid UTF-8
/// replaced by U+FFFD).
void append_commune(const Home& home, const std::string& id, const std::string& body);

/// The lines of the commune log written by listener `id`, oldest first.
std::vector<std::string> commune_entries_of(const Home& home, const std::string& id);

}  // namespace vesk
