/*
 * Keeps the on-disk state of listeners: a directory per id, holding an inbox, an info record and a
 * ready marker whose presence alone means registered. Registering writes the marker last and
 * unregistering removes just that, so the directory and record outlive a stop. Records pass
 * through JSON text, with hex beside any session id that is not UTF-8. To find the caller's own
 * listener, the sorted ids are walked, each record is loaded and its session compared with the
 * environment, and the best match wins; an explicit id bypasses that search.
 */
#include "vesk/listener.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "vesk/args.hpp"
#include "vesk/console.hpp"
#include "vesk/environment.hpp"
#include "vesk/errors.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/json.hpp"

namespace vesk {

// Looks the marker up inside the opened directory and accepts only a regular file, so a link or
// directory under the marker's name does not register anyone.
bool is_registered(const Home& home, const std::string& id) {
  auto dir = open_dir(home.listener_dir(id));
  return dir && entry_kind(*dir, home.ready_marker(id).name()) == EntryKind::regular;
}

bool listener_exists(const Home& home, const std::string& id) {
  auto veskery = open_dir(home.veskery());
  return veskery && entry_kind(*veskery, id) == EntryKind::directory;
}

// The marker is empty because only its existence is tested. If an earlier step throws, a new id
// stays unregistered; an id registered before still has its old marker throughout.
void register_listener(const Home& home, const std::string& id, long long pid) {
  create_dir(home.inbox(id));
  store_info_record(home, fresh_info_record(id, pid));
  write_file_atomic(home.ready_marker(id), "");
}

void unregister_listener(const Home& home, const std::string& id) {
  const HomePath marker = home.ready_marker(id);
  auto dir = open_dir(marker.parent());
  if (!dir) return;
  // A planned fault takes the place of the removal, so the marker is still there when the error is
  // thrown.
  std::error_code error = home.faults().at("unregister:" + id);
  if (!error) error = dir->remove(marker.name());
  // A marker already gone is the wanted result, so stopping a listener twice succeeds.
  if (error && error != std::errc::no_such_file_or_directory) {
    throw os_error("cannot remove " + marker.shown(), error);
  }
}

std::vector<std::string> listener_ids(const Home& home) {
  std::vector<std::string> ids;
  auto veskery = open_dir(home.veskery());
  if (!veskery) return ids;
  for (DirEntry& entry : list_dir(*veskery)) {
    // A link in place of a listener's directory is not a listener.
    if (entry.kind == EntryKind::directory && is_valid_id(entry.name)) {
      ids.push_back(std::move(entry.name));
    }
  }
  // find_own_id relies on this order to settle ties in favour of the first id.
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

void take_member(const JsonMembers& members, std::string_view key, std::string& into) {
  auto it = members.find(key);
  if (it != members.end() && it->second.kind == JsonMember::Kind::string) {
    into = it->second.string;
  }
}

void take_member(const JsonMembers& members, std::string_view key, long long& into) {
  auto it = members.find(key);
  if (it != members.end() && it->second.kind == JsonMember::Kind::integer) {
    into = it->second.integer;
  }
}

// Two lower-case digits per byte, high half first: the bytes "a" and 0xff give "61ff". from_hex
// reverses it and accepts no other digits.
std::string to_hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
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
  JsonObjectText object;
  object.string("vesk_id", record.vesk_id)
      .integer("pid", record.pid)
      .string("mode", record.mode)
      .string("started", record.started)
      .string("session_id", record.session_id)
      .string("state", record.state);
  // Replacement loses information, since 0xff and 0xfe both become U+FFFD; the hex member keeps
  // such ids apart.
  if (!is_valid_utf8(record.session_id)) {
    object.string("session_id_bytes", to_hex(record.session_id));
  }
  return object.text();
}

std::optional<InfoRecord> parse_info_record(const std::string& text) {
  auto members = parse_json_object(text);
  if (!members) return std::nullopt;
  InfoRecord record;
  take_member(*members, "vesk_id", record.vesk_id);
  take_member(*members, "pid", record.pid);
  take_member(*members, "mode", record.mode);
  take_member(*members, "started", record.started);
  take_member(*members, "session_id", record.session_id);
  take_member(*members, "state", record.state);
  // This runs after the plain session_id was copied, so the exact bytes overwrite the readable
  // form. A member of another type counts as damage too, not as absence.
  if (auto hex = members->find("session_id_bytes"); hex != members->end()) {
    // Damaged hex makes the record unreadable: it then matches no session,
    // rather than a wrong one.
    const JsonMember& member = hex->second;
    auto bytes = member.kind == JsonMember::Kind::string ? from_hex(member.string) : std::nullopt;
    if (!bytes) return std::nullopt;
    record.session_id = std::move(*bytes);
  }
  return record;
}

std::optional<InfoRecord> judge_info_record(const Home& home, const std::string& id) {
  const HomePath place = home.info_file(id);
  // Thrown outside the try below, so a planned failure reaches the caller as a system error and is
  // not taken for a damaged record.
  if (auto planned = home.faults().at("read-info:" + id)) {
    throw os_error("cannot read " + place.shown(), planned);
  }
  std::optional<std::string> text;
  try {
    text = read_file(place, max_record_size);
  } catch (const DamagedEntry& error) {
    // A damaged record counts as none: the listener is then simply not
    // described, which every caller already handles.
    say(std::string("warning: ignoring the info record of '") + id + "': " + error.what());
    return std::nullopt;
  }
  // A missing file gives nothing without a warning, and so does text that fails to parse; the
  // warning above is for damaged entries.
  if (!text) return std::nullopt;
  return parse_info_record(*text);
}

// Turns the system failures that judge_info_record throws into a warning and no record, so one
// unreadable listener does not stop a walk over all of them.
std::optional<InfoRecord> load_info_record(const Home& home, const std::string& id) {
  try {
    return judge_info_record(home, id);
  } catch (const ToolError& error) {
    say(std::string("warning: ignoring the info record of '") + id + "': " + error.what());
    return std::nullopt;
  }
}

void store_info_record(const Home& home, const InfoRecord& record) {
  write_file_atomic(home.info_file(record.vesk_id), to_json_text(record));
}

InfoRecord fresh_info_record(const std::string& id, long long pid) {
  InfoRecord record;
  record.vesk_id = id;
  record.pid = pid;
  record.started = utc_now_rfc3339();
  // An unset variable leaves session_id empty. Mode and state keep the defaults of InfoRecord.
  if (auto session = environment_variable("VESK_SESSION_ID")) record.session_id = *session;
  return record;
}

std::string utc_now_rfc3339() {
  using namespace std::chrono;
  // time() and the system clock count the same seconds since the epoch.
  const sys_seconds now = floor<seconds>(system_clock::from_time_t(std::time(nullptr)));
  // Splits the count into whole days and the rest: 90061 seconds is day 1 plus 3661 seconds,
  // giving 1970-01-02T01:01:01Z. The zero padding keeps the width fixed, which find_own_id needs
  // to compare times as text.
  const sys_days day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{now - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

std::optional<std::string> find_own_id(const Home& home) {
  const std::optional<std::string> session = environment_variable("VESK_SESSION_ID");
  // An empty session must stop here, or it would match every record that was stored without one.
  if (!session || session->empty()) return std::nullopt;
  std::optional<std::string> best;
  std::tuple<bool, std::string> best_key;
  for (const std::string& id : listener_ids(home)) {
    auto record = load_info_record(home, id);
    if (!record || record->session_id != *session) continue;
    // RFC 3339 UTC times of one width compare correctly as text.
    std::tuple<bool, std::string> key{is_registered(home, id), record->started};
    // Registration is compared before the time, so a registered listener beats an unregistered one
    // started later. Only a strictly greater key replaces the best, which keeps the first id on a
    // tie. The test for no best yet matters for an unregistered record without a start time, whose
    // key equals the initial one.
    if (!best || key > best_key) {
      best = id;
      best_key = std::move(key);
    }
  }
  return best;
}

std::string resolve_own_id(const Home& home, const std::optional<std::string>& explicit_id,
                           const std::string& hint) {
  // An explicit id is checked for form only; whether such a listener exists is left to the caller.
  if (explicit_id) return checked_id(*explicit_id, "listener id");
  if (auto own = find_own_id(home)) return *own;
  throw ToolError(
      "Could not determine your perch: no listener belongs to this session "
      "(VESK_SESSION_ID is unset or names none).\nGive your id explicitly: " +
          hint,
      exit_failure);
}

}  // namespace vesk
