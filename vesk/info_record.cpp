/*
 * Turns a listener's info record into compact JSON and back, and moves it to and from disk.
 * Storing builds the text and replaces the file atomically; loading caps the size, checks the
 * nesting, parses, and copies the members that fit over the record's defaults. A session id that
 * is not UTF-8 is written twice, once readable and once as hex, and the hex wins on reading. A
 * fresh record takes its start time from the clock and its session from the environment.
 */
#include "vesk/info_record.hpp"

#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "vesk/file_io.hpp"
#include "vesk/json_nesting.hpp"
#include "vesk/say.hpp"

namespace vesk {

namespace {

// Copies a member only when its JSON type fits the field, so a missing or mistyped one leaves the
// default: a pid written as the string "12" keeps pid at 0.
template <typename T>
void take_member(const nlohmann::json& object, const char* key, T& into) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) into = it->template get<std::string>();
  } else {
    if (it->is_number_integer()) into = it->template get<T>();
  }
}

// The default dump is strict and throws type_error on bytes that are not UTF-8, so a dump whose
// text is dropped serves as the check.
bool is_valid_utf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::string to_hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // The bytes are taken as unsigned because a negative char would give a negative index: byte 0xff
  // gives 15 and 15, so "ff".
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::optional<std::string> from_hex(const std::string& hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // An odd length cannot hold whole bytes. Each pair makes one byte, "c3" giving 12 * 16 + 3 =
  // 195; upper-case digits are refused.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace

std::string to_json_text(const InfoRecord& record) {
  // ordered_json keeps the members in insertion order, which is the record's
  // documented order.
  nlohmann::ordered_json j;
  j["vesk_id"] = record.vesk_id;
  j["pid"] = record.pid;
  j["mode"] = record.mode;
  j["started"] = record.started;
  j["session_id"] = record.session_id;
  j["state"] = record.state;
  if (!is_valid_utf8(record.session_id)) j["session_id_bytes"] = to_hex(record.session_id);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InfoRecord> parse_info_record(const std::string& text) {
  if (!json_nesting_within(text, max_json_depth)) return std::nullopt;
  // With exceptions off, text that does not parse gives a discarded value, which is no object and
  // so fails the next check.
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  InfoRecord record;
  take_member(j, "vesk_id", record.vesk_id);
  take_member(j, "pid", record.pid);
  take_member(j, "mode", record.mode);
  take_member(j, "started", record.started);
  take_member(j, "session_id", record.session_id);
  take_member(j, "state", record.state);
  if (auto hex = j.find("session_id_bytes"); hex != j.end()) {
    // Damaged hex makes the record unreadable: it then matches no session,
    // rather than a wrong one.
    auto bytes = hex->is_string() ? from_hex(hex->get<std::string>()) : std::nullopt;
    if (!bytes) return std::nullopt;
    record.session_id = std::move(*bytes);
  }
  return record;
}

std::optional<InfoRecord> load_info_record(const Home& home, const std::string& id) {
  std::optional<std::string> text;
  try {
    text = read_file(home.info_file(id), max_record_size);
  } catch (const std::exception& error) {
    // An unreadable record counts as none: the listener is then simply not
    // described, which every caller already handles.
    say(std::string("warning: ignoring the info record of '") + id + "': " + error.what());
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  return parse_info_record(*text);
}

void store_info_record(const Home& home, const InfoRecord& record) {
  write_file_atomic(home.info_file(record.vesk_id), to_json_text(record));
}

InfoRecord fresh_info_record(const std::string& id, long long pid) {
  InfoRecord record;
  record.vesk_id = id;
  record.pid = pid;
  record.started = utc_now_rfc3339();
  if (const char* session = std::getenv("VESK_SESSION_ID")) record.session_id = session;
  return record;
}

std::string utc_now_rfc3339() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace vesk
