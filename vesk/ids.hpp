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

/// Returns `id` when it is valid; otherwise throws a `ToolError` with
/// `exit_usage` whose message names the id and says what is allowed.
/// `role` says which argument it was ("listener id", "sender id").
std::string checked_id(std::string_view id, std::string_view role);

}  // namespace vesk
