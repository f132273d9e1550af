/*
 * Finds the listener that belongs to the calling session by comparing the session id with each
 * listener's info record. resolve_own_id searches this way only when no id was given.
 */
#include "vesk/own_id.hpp"

#include <cstdlib>
#include <tuple>

#include "vesk/ids.hpp"
#include "vesk/info_record.hpp"
#include "vesk/listener.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

std::optional<std::string> find_own_id(const Home& home) {
  const char* session = std::getenv("VESK_SESSION_ID");
  if (session == nullptr || *session == '\0') return std::nullopt;
  std::optional<std::string> best;
  std::tuple<bool, std::string> best_key;
  for (const std::string& id : listener_ids(home)) {
    auto record = load_info_record(home, id);
    // A listener whose record cannot be loaded is passed over and the search goes on.
    if (!record || record->session_id != session) continue;
    // RFC 3339 UTC times of one width compare correctly as text.
    std::tuple<bool, std::string> key{is_registered(home, id), record->started};
    // Since false sorts before true, the start time decides only between listeners equally
    // registered. Strictly greater keeps the one met first when keys are equal.
    if (!best || key > best_key) {
      best = id;
      best_key = std::move(key);
    }
  }
  return best;
}

std::string resolve_own_id(const Home& home, const std::optional<std::string>& explicit_id,
                           const std::string& hint) {
  if (explicit_id) return checked_id(*explicit_id, "listener id");
  if (auto own = find_own_id(home)) return *own;
  throw ToolError(
      "Could not determine your perch: no listener belongs to this session "
      "(VESK_SESSION_ID is unset or names none).\nGive your id explicitly: " +
          hint,
      exit_failure);
}

}  // namespace vesk
