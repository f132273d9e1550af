#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace process {

/// One argument quoted so that a program that splits its command line by
/// the Microsoft C runtime's rules (CommandLineToArgvW) gets it back as is:
/// left bare when it has no blank, tab, newline or quote and is not empty,
/// else in quotes, with the backslashes before a quote or the closing quote
/// doubled and each quote escaped.
std::string quote_windows_argument(std::string_view argument);

/// The command line that starts `program` with `args` on Windows: the
/// program (quoted as an argument) and each argument, separated by blanks.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace process
