#pragma once

// Listeners: registering and stopping them, their info records, and
// finding the caller's own listener from the session.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vesk/home.hpp"

namespace vesk {

/// Whether listener `id` is registered: its ready marker exists as a
/// regular file. Throws `ToolError` when its directory is a link.
bool is_registered(const Home& home, const std::string& id);

/// Whether a directory for listener `id` exists (registered or not); a link
/// in its place does not count.
bool listener_exists(const Home& home, const std::string& id);

/// Registers listener `id` for process `pid`: creates its directory and inbox
/// (keeping any messages already there), writes a fresh info record
/// atomically, and creates the ready marker last, so a listener counts as
/// registered only once it is fully described.
void register_listener(const Home& home, const std::string& id, long long pid);

/// Unregisters listener `id`: removes its ready marker and nothing else, so
/// undelivered messages wait for a later `setup`. No process is signalled.
/// An id that was never set up is not an error.
void unregister_listener(const Home& home, const std::string& id);

/// The ids of all listener directories, sorted; none when the home or its
/// `veskery` directory does not exist. Entries whose names are not valid ids,
/// and entries that are not directories (links included), are ignored.
std::vector<std::string> listener_ids(const Home& home);

/// A listener's info record, `veskery/<id>/info.json`: compact JSON with the
/// members in this order: `vesk_id`, `pid`, `mode`, `started`, `session_id`,
/// `state`, and no line end after the closing brace.
///
/// JSON text holds only UTF-8, but a session id is whatever bytes the
/// environment holds. A session id that is not valid UTF-8 is written as
/// `session_id` with its invalid bytes replaced by U+FFFD (for readers) and,
/// after `state`, `session_id_bytes`: its bytes in lower-case hex. Reading
/// prefers `session_id_bytes`, so no two different session ids ever compare
/// equal.
struct InfoRecord {
  std::string vesk_id;      ///< the listener's id, the name of its directory
  long long pid = 0;        ///< the process that registered it (informative only)
  std::string mode = "listen";  ///< how it receives; the tool registers "listen"
  std::string started;      ///< RFC 3339 UTC to the second, e.g. "2026-01-01T00:00:00Z"
  std::string session_id;   ///< the session it belongs to, as raw bytes ("" when none)
  std::string state = "listener";  ///< "listener" for a normal perch, "working" for a worker
};

/// Largest info record read, in bytes.
inline constexpr std::size_t max_record_size = 1024 * 1024;

/// State of a worker listener; workers are left out of `session-resume`.
inline constexpr const char* worker_state = "working";

/// The record as compact JSON, members in the documented order.
std::string to_json_text(const InfoRecord& record);

/// Parses a record; nothing when the text is not a JSON object or its
/// `session_id_bytes` is not hex. Missing or mistyped members keep their
/// defaults.
std::optional<InfoRecord> parse_info_record(const std::string& text);

/// Reads the record of listener `id`; nothing when it is missing or unreadable
/// as a record. A record that cannot be read (a link, not a regular file,
/// too large) is reported with one line on standard error.
std::optional<InfoRecord> load_info_record(const Home& home, const std::string& id);

/// Reads the record of listener `id` as `load_info_record` does, but throws
/// `ToolError` when the system fails to read it (an I/O error, too many open
/// files; `faults` at "read-info:<id>"), for a command that must not take a
/// listener it could not judge for one without a record. A damaged record
/// (a link, not a regular file, too large) still counts as none.
std::optional<InfoRecord> judge_info_record(const Home& home, const std::string& id);

/// Writes the record of `record.vesk_id` atomically (temporary file + rename).
void store_info_record(const Home& home, const InfoRecord& record);

/// A new record for `id` owned by process `pid`, started now, with the
/// session from `VESK_SESSION_ID` ("" when unset) and state "listener".
InfoRecord fresh_info_record(const std::string& id, long long pid);

/// The current time as RFC 3339 UTC to the second, ending in "Z".
std::string utc_now_rfc3339();

/// The caller's own listener: the one whose info record's `session_id` equals
/// `VESK_SESSION_ID`. Nothing when the variable is unset or empty, or when no
/// record matches. Of several matches, registered ones win, then the most
/// recently started, then the alphabetically first id (started times are to
/// the second, so ties within one second are common).
std::optional<std::string> find_own_id(const Home& home);

/// `explicit_id` when given (validated), else the caller's own id. When it
/// cannot be found, throws a `ToolError` with exit code 1 whose message
/// starts "Could not determine your perch" and ends with `hint`, which shows
/// the explicit form of the command.
std::string resolve_own_id(const Home& home, const std::optional<std::string>& explicit_id,
                           const std::string& hint);

}  // namespace vesk
