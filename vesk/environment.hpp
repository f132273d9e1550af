#pragma once

// The process's environment, as UTF-8 text on every system.

#include <optional>
#include <string>
#include <vector>

namespace vesk {

/// The value of environment variable `name`; nothing when it is unset. On
/// Windows the wide value is read and converted to UTF-8; elsewhere the
/// bytes are given as they are.
std::optional<std::string> environment_variable(const char* name);

/// The variables naming the user's home, in the order they are asked:
/// `HOME`; on Windows `HOME`, then `USERPROFILE`.
std::vector<const char*> user_home_variables();

}  // namespace vesk
