#include "vesk/process_identity.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vesk {

std::optional<std::uint64_t> start_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  // The command name (field 2) may hold blanks and parentheses; the fields
  // after its last ')' are plain. The start time is field 22, the 20th after.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  std::uint64_t ticks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return ticks;
}

ProcessIdentity this_process() {
  const pid_t pid = ::getpid();
  return {pid, start_ticks(pid).value_or(0)};
}

bool is_running(const ProcessIdentity& identity) {
  if (identity.pid <= 0) return false;
  const auto started = start_ticks(identity.pid);
  return started && *started == identity.start_ticks;
}

}  // namespace vesk
