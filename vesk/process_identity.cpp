#include "vesk/process_identity.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vesk {

namespace {

struct ProcessStat {
  char state = '?';
  std::uint64_t start_ticks = 0;
};

std::optional<ProcessStat> read_stat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  // The command name (field 2) may hold blanks and parentheses; the fields
  // after its last ')' are plain: the state is field 3, the start time 22.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessStat result;
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
    if (index == 3) result.state = field.empty() ? '?' : field[0];
  }
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), result.start_ticks);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::uint64_t> start_ticks(pid_t pid) {
  auto stat = read_stat(pid);
  if (!stat) return std::nullopt;
  return stat->start_ticks;
}

ProcessIdentity this_process() {
  const pid_t pid = ::getpid();
  return {pid, start_ticks(pid).value_or(0)};
}

bool is_running(const ProcessIdentity& identity) {
  if (identity.pid <= 0) return false;
  const auto stat = read_stat(identity.pid);
  // A zombie (Z) or a process being torn down (X) will never finish what it
  // claimed; it only waits for its parent to reap it.
  return stat && stat->start_ticks == identity.start_ticks && stat->state != 'Z' &&
         stat->state != 'X';
}

}  // namespace vesk
