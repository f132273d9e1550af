#pragma once

#include <string_view>

namespace harness {

/// The first line of a failed case's transcript, with its line feed: a
/// comment that says the lines are for a POSIX shell and what pasting them
/// does. On Windows it names the shells there that take them (Git Bash,
/// MSYS2), as the system's own shells do not.
std::string_view transcript_heading();

}  // namespace harness
