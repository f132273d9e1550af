// The live agents' commune log.
#include "vesk/live.hpp"

#include <string>
#include <utility>

#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/json.hpp"
#include "vesk/listener.hpp"

namespace vesk {

void append_commune(const Home& home, const std::string& id, const std::string& body) {
  // The line end is part of the same string, so entry and terminator go to append_record in one
  // call; a line feed inside the body is escaped by the JSON and cannot split the entry.
  const std::string line = to_json_text(CommuneEntry{utc_now_rfc3339(), id, body}) + '\n';
  create_dir(home.commune_log().parent());
  append_record(home.commune_log(), line);
}

std::string to_json_text(const CommuneEntry& entry) {
  return JsonObjectText()
      .string("at", entry.at)
      .string("from", entry.from)
      .string("body", entry.body)
      .text();
}

std::optional<CommuneEntry> parse_commune_line(std::string_view line) {
  auto members = parse_json_object(line);
  if (!members) return std::nullopt;
  CommuneEntry entry;
  for (auto [key, into] : {std::pair{"at", &entry.at}, std::pair{"from", &entry.from},
                           std::pair{"body", &entry.body}}) {
    auto it = members->find(key);
    // A missing member, or one of another kind such as a number for "at", rejects the whole line,
    // so no half-filled entry is returned.
    if (it == members->end() || it->second.kind != JsonMember::Kind::string) return std::nullopt;
    *into = std::move(it->second.string);
  }
  return entry;
}

std::size_t each_commune_entry_of(const Home& home, const std::string& id,
                                  const std::function<void(const CommuneEntry&)>& each) {
  std::size_t skipped = 0;
  read_lines(home.commune_log(), max_commune_line, [&](std::string_view line, bool overlong) {
    // An overlong line is not taken for an empty one, even when the view passed in is empty; it
    // goes on to be counted.
    if (line.empty() && !overlong) return;
    auto entry = overlong ? std::nullopt : parse_commune_line(line);
    // A readable entry from another id is neither handed on nor counted.
    if (!entry) {
      ++skipped;
    } else if (entry->from == id) {
      each(*entry);
    }
  });
  return skipped;
}

}  // namespace vesk
