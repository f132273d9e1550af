#include "vesk/commune_log.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/file_io.hpp"
#include "vesk/info_record.hpp"

namespace vesk {

void append_commune(const Home& home, const std::string& id, const std::string& body) {
  nlohmann::ordered_json entry;
  entry["at"] = utc_now_rfc3339();
  entry["from"] = id;
  entry["body"] = body;
  make_dirs(home.commune_log().parent_path());
  append_record(home.commune_log(),
                entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::vector<std::string> commune_entries_of(const Home& home, const std::string& id) {
  std::vector<std::string> entries;
  auto log = read_file(home.commune_log());
  if (!log) return entries;
  std::string_view rest = *log;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    auto entry = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (entry.is_object() && entry.value("from", "") == id) entries.emplace_back(line);
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return entries;
}

}  // namespace vesk
