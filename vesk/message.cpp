#include "vesk/message.hpp"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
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

namespace {

constexpr std::string_view normal_suffix = "-n.msg";
constexpr std::string_view deferred_suffix = "-d.msg";
constexpr std::string_view claim_infix = ".claim.";

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<20 digits>-<10 digits>-<6 digits>" with its kind suffix already removed.
bool is_stamp(std::string_view s) {
  return s.size() == 20 + 1 + 10 + 1 + 6 && s[20] == '-' && s[31] == '-' &&
         is_digits(s.substr(0, 20)) && is_digits(s.substr(21, 10)) && is_digits(s.substr(32, 6));
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  if (!is_digits(text)) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<MessageName> parse_base(std::string_view base) {
  MessageName name;
  if (base.ends_with(normal_suffix)) {
    name.deferred = false;
  } else if (base.ends_with(deferred_suffix)) {
    name.deferred = true;
  } else {
    return std::nullopt;
  }
  if (!is_stamp(base.substr(0, base.size() - normal_suffix.size()))) return std::nullopt;
  name.base = std::string(base);
  return name;
}

}  // namespace

std::string new_message_name(bool deferred) {
  static std::atomic<unsigned> seq{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long ns =
      static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%020llu-%010ld-%06u%s", ns, static_cast<long>(::getpid()),
                seq++ % 1000000u, deferred ? "-d.msg" : "-n.msg");
  return buf;
}

std::optional<MessageName> parse_message_name(std::string_view file_name) {
  auto at = file_name.find(claim_infix);
  if (at == std::string_view::npos) return parse_base(file_name);
  auto name = parse_base(file_name.substr(0, at));
  const std::string_view owner = file_name.substr(at + claim_infix.size());
  const auto dot = owner.find('.');
  if (!name || dot == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = owner.substr(0, dot);
  const std::string_view ticks_text = owner.substr(dot + 1);
  ProcessIdentity claimer;
  if (!parse_number(pid_text, claimer.pid) || !parse_number(ticks_text, claimer.start_ticks)) {
    return std::nullopt;
  }
  name->claimer = claimer;
  return name;
}

std::string claim_name(const std::string& base, const ProcessIdentity& claimer) {
  return base + std::string(claim_infix) + std::to_string(claimer.pid) + "." +
         std::to_string(claimer.start_ticks);
}

std::string encode_message(const Message& message) {
  std::string content;
  content.reserve(message.from.size() + 1 + message.body.size());
  content += message.from;
  content += '\n';
  content += message.body;
  return content;
}

bool forges_reply_marker(std::string_view body) {
  for (std::size_t at = 0; at < body.size();) {
    if (body.substr(at).starts_with(reply_marker)) return true;
    const auto eol = body.find('\n', at);
    if (eol == std::string_view::npos) break;
    at = eol + 1;
  }
  return false;
}

std::optional<Message> decode_message(std::string_view content) {
  auto eol = content.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  return Message{std::string(content.substr(0, eol)), std::string(content.substr(eol + 1))};
}

}  // namespace vesk
