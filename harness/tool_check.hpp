#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harness {

/// Why the executable at `path` cannot be started, in the system's words
/// ("No such file or directory", "Permission denied", ...); nothing when it
/// can. A look before a run, so that a tool removed or made non-executable
/// after the suite was built is named once instead of only in every case.
std::optional<std::string> tool_start_problem(const std::string& path);

/// The one warning line (with its newline) a run prints on stderr before its
/// report when the tool under test at `path` cannot be started for `reason`.
std::string tool_warning_line(std::string_view path, std::string_view reason);

/// The line (with its newline) that ends `--help`: the tool this suite checks.
std::string tool_help_line(std::string_view path);

}  // namespace harness
