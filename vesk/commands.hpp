#pragma once

#include <string>
#include <vector>

namespace vesk {

/// Runs one command line of the tool (the arguments after the program name)
/// and returns the process's exit status: 0 done, 1 could not be done,
/// 2 usage fault. Confirmations and errors go to standard error; listings
/// and polled messages to standard output.
int run_vesk(const std::vector<std::string>& args);

/// The overview of every command form, as printed for `vesk help`.
std::string command_overview();

}  // namespace vesk
