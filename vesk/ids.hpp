#pragma once

#include <string>
#include <string_view>

namespace vesk {

/// Longest listener id accepted, in bytes.
inline constexpr std::size_t max_id_length = 64;

/// Whether `id` may name a listener: 1 to 64 characters of ASCII letters,
/// digits, '.', '_' and '-', not "." or "..", and not starting with '-'.
/// Ids become path components, so every id is checked before it is used.
bool is_valid_id(std::string_view id);

/// `text` (an id or any other word from the command line) as shown in a
/// message: printable ASCII as it is, a backslash as "\\", a single quote
/// as "\'", and every other byte (control characters, DEL, anything
/// beyond ASCII) as "\xHH". Reversible, and never writes a control
/// character to a terminal.
std::string shown_id(std::string_view text);

/// Returns `id` when it is valid; otherwise throws a `ToolError` with
/// `exit_usage` whose message names the id (as `shown_id` shows it) and says
/// what is allowed.
/// `role` says which argument it was ("listener id", "sender id").
std::string checked_id(std::string_view id, std::string_view role);

}  // namespace vesk
