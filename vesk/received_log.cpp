#include "vesk/received_log.hpp"

#include <string_view>

#include "vesk/file_io.hpp"

namespace vesk {

void record_received(const Home& home, const std::string& id, const std::string& from) {
  append_record(home.received_log(id), from + "\n");
}

bool has_received_from(const Home& home, const std::string& id, const std::string& from) {
  auto log = read_file(home.received_log(id));
  if (!log) return false;
  std::string_view rest = *log;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    if (line == from) return true;
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 1);
  }
  return false;
}

}  // namespace vesk
