#include "vesk/received_log.hpp"

#include <string_view>

#include "vesk/file_io.hpp"

namespace vesk {

namespace {

// Lines are ids; anything longer was not written by the tool.
constexpr std::size_t max_log_line = 4096;

}  // namespace

void record_received(const Home& home, const std::string& id, const std::string& from) {
  append_record(home.received_log(id), from + "\n");
}

bool has_received_from(const Home& home, const std::string& id, const std::string& from) {
  bool found = false;
  read_lines(home.received_log(id), max_log_line, [&](std::string_view line, bool overlong) {
    if (!overlong && line == from) found = true;
  });
  return found;
}

}  // namespace vesk
