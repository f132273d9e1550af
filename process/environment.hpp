#pragma once

#include <string>
#include <vector>

#include "process/spawn_request.hpp"

namespace process {

/// How variable names compare: exactly (POSIX) or without regard to case
/// (Windows, where Path and PATH are one variable).
enum class NameCase { exact, ignored };

/// The environment a child starts with, as "NAME=value" entries: `base` (the
/// environment the run starts from, in the same form) without the names of
/// `request.env_remove`, then `request.env_set` applied in order, each
/// replacing the entry of its name in place or, when there is none, added
/// at the end.
std::vector<std::string> child_environment(const std::vector<std::string>& base,
                                           const SpawnRequest& request, NameCase names);

}  // namespace process
