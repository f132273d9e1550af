#pragma once

#include <optional>
#include <string>

#include "vesk/home.hpp"

namespace vesk {

/// The caller's own listener: the one whose info record's `session_id` equals
/// `VESK_SESSION_ID`. Nothing when the variable is unset or empty, or when no
/// record matches. Of several matches, registered ones win, then the most
/// recently started, then the smallest id.
std::optional<std::string> find_own_id(const Home& home);

/// `explicit_id` when given (validated), else the caller's own id. When it
/// cannot be found, throws a `ToolError` with exit code 1 whose message
/// starts "Could not determine your perch" and ends with `hint`, which shows
/// the explicit form of the command.
std::string resolve_own_id(const Home& home, const std::optional<std::string>& explicit_id,
                           const std::string& hint);

}  // namespace vesk
