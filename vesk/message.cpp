/*
 * Builds and reads the names and contents of message files. A waiting name from new_message_name
 * becomes a claim name through claim_name, and parse_message_name takes either form apart, leaving
 * the part they share to parse_base. encode_message and decode_message undo each other as long as
 * the sender id holds no line feed. The only state kept between calls is the sequence counter in
 * new_message_name.
 */
#include "vesk/message.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include "vesk/liveness.hpp"

namespace vesk {

namespace {

// parse_base cuts off either suffix by the length of this one, so both must stay equally long;
// new_message_name spells them out again.
constexpr std::string_view normal_suffix = "-n.msg";
constexpr std::string_view deferred_suffix = "-d.msg";
constexpr std::string_view claim_infix = ".claim.";

bool is_digits(std::string_view s) {
  // Empty text is no number, so a claim name with nothing after the infix is refused.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<20 digits>-<10 digits>-<6 digits>" with its kind suffix already removed.
bool is_stamp(std::string_view s) {
  // The length, 38, is tested first, which keeps the indexing and the substr calls in range.
  return s.size() == 20 + 1 + 10 + 1 + 6 && s[20] == '-' && s[31] == '-' &&
         is_digits(s.substr(0, 20)) && is_digits(s.substr(21, 10)) && is_digits(s.substr(32, 6));
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  if (!is_digits(text)) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow the type; from_chars then reports an error and the name is
  // refused.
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
  name.entry = name.base;
  return name;
}

}  // namespace

std::string new_message_name(bool deferred) {
  static std::atomic<unsigned> seq{0};
  // The system clock: the same real time as CLOCK_REALTIME where it has one.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  char buf[64];
  // Zero padding makes text order agree with number order. The counter goes from 999999 back to
  // 000000 to keep its six digits.
  std::snprintf(buf, sizeof buf, "%020llu-%010lld-%06u%s", ns,
                static_cast<long long>(this_process_id()), seq++ % 1000000u,
                deferred ? "-d.msg" : "-n.msg");
  return buf;
}

std::optional<MessageName> parse_message_name(std::string_view file_name) {
  auto at = file_name.find(claim_infix);
  if (at == std::string_view::npos) return parse_base(file_name);
  auto name = parse_base(file_name.substr(0, at));
  if (!name) return std::nullopt;
  const std::string_view owner = file_name.substr(at + claim_infix.size());
  // Earlier versions added the poll's start time: "<pid>.<ticks>".
  const auto dot = owner.find('.');
  std::uint64_t ticks = 0;
  // The ticks must be a number but are then dropped; only the pid is kept.
  if (dot != std::string_view::npos && !parse_number(owner.substr(dot + 1), ticks)) {
    return std::nullopt;
  }
  ProcessId pid = 0;
  // Without a dot the whole owner is taken; "4711.99" gives 4711.
  if (!parse_number(owner.substr(0, dot), pid)) return std::nullopt;
  name->claimer = pid;
  name->entry = std::string(file_name);
  return name;
}

std::string claim_name(const std::string& base, ProcessId claimer) {
  return base + std::string(claim_infix) + std::to_string(claimer);
}

std::string encode_message(const Message& message) {
  std::string content;
  content.reserve(message.from.size() + 1 + message.body.size());
  content += message.from;
  content += '\n';
  content += message.body;
  return content;
}

// A CR ends a line too for a reader that splits on it, so a marker after
// one is refused as well.
bool forges_reply_marker(std::string_view body) {
  for (std::size_t at = 0; at < body.size();) {
    if (body.substr(at).starts_with(reply_marker)) return true;
    const auto eol = body.find_first_of("\r\n", at);
    if (eol == std::string_view::npos) break;
    // After the CR of a CR LF the next start is the LF itself, which matches no marker, and the
    // loop moves on.
    at = eol + 1;
  }
  return false;
}

std::optional<Message> decode_message(std::string_view content) {
  auto eol = content.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  // Only the first line feed splits, so later ones stay in the body; "bob\n" gives sender "bob"
  // and an empty body.
  return Message{std::string(content.substr(0, eol)), std::string(content.substr(eol + 1))};
}

}  // namespace vesk
