#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The arguments of one command, split into positionals and options.
struct CommandArgs {
  std::vector<std::string> positional;  ///< in order
  std::set<std::string> options;        ///< each given option, e.g. "--once"

  /// Whether `option` was given.
  bool has(std::string_view option) const { return options.count(std::string(option)) > 0; }
  /// Positional `index`, or nothing when fewer were given.
  std::optional<std::string> at(std::size_t index) const;
};

/// The accepted shape of one command's arguments.
struct ArgShape {
  std::string synopsis;                 ///< e.g. "vesk poll <id> [--setup] [--once]"
  std::size_t min_positional = 0;       ///< required positionals
  std::size_t max_positional = 0;       ///< allowed positionals
  std::vector<std::string_view> options = {};  ///< allowed options
};

/// Splits `args` by `shape`. Anything starting with '-' that is not an
/// allowed option, and too few or too many positionals, throw a usage error
/// (exit 2, message starting "Usage:").
CommandArgs parse_command_args(const std::vector<std::string>& args, const ArgShape& shape);

}  // namespace vesk
