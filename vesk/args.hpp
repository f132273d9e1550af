#pragma once

// Words from the command line: listener ids (checked before any use as a
// path component, and shown safely in messages) and each command's
// positionals and options.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
