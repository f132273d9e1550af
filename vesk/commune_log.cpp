/*
 * Keeps one log shared by the listeners, a JSON object per line, and reads back the entries of a
 * single listener. append_commune stamps and writes a line; commune_entries_of passes each line
 * through parse_commune_line and selects by the "from" member. Lines that do not parse are counted
 * and do not stop the reading.
 */
#include "vesk/commune_log.hpp"

#include <nlohmann/json.hpp>

#include "vesk/file_io.hpp"
#include "vesk/home_dir.hpp"
#include "vesk/info_record.hpp"
#include "vesk/json_nesting.hpp"

namespace vesk {

void append_commune(const Home& home, const std::string& id, const std::string& body) {
  nlohmann::ordered_json entry;
  entry["at"] = utc_now_rfc3339();
  entry["from"] = id;
  entry["body"] = body;
  HomeDir::create(home.commune_log().parent());
  // Compact output escapes line feeds inside the body, so an entry stays on one line. The default
  // error handler would throw on invalid UTF-8.
  append_record(home.commune_log(),
                entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::optional<CommuneEntry> parse_commune_line(std::string_view line) {
  // The depth is checked before parsing: a value nested deep enough would
  // exhaust the stack of the code that walks or prints it.
  if (!json_nesting_within(line, max_json_depth)) return std::nullopt;
  // With exceptions off, a syntax error gives a discarded value, which the object test then
  // rejects.
  auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  CommuneEntry entry;
  for (auto [key, into] : {std::pair{"at", &entry.at}, std::pair{"from", &entry.from},
                           std::pair{"body", &entry.body}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    *into = it->get<std::string>();
  }
  return entry;
}

CommuneEntries commune_entries_of(const Home& home, const std::string& id) {
  CommuneEntries found;
  read_lines(home.commune_log(), max_commune_line, [&](std::string_view line, bool overlong) {
    // Blank lines are ignored, but an overlong line must be counted even if its text arrives
    // empty.
    if (line.empty() && !overlong) return;
    auto entry = overlong ? std::nullopt : parse_commune_line(line);
    if (!entry) {
      // Counted for the log as a whole, since an unusable line has no known author.
      ++found.skipped;
    } else if (entry->from == id) {
      found.entries.push_back(std::move(*entry));
    }
  });
  return found;
}

}  // namespace vesk
