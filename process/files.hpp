#pragma once

#include <filesystem>
#include <string_view>

namespace process {

// The files a suite makes for its runs: temporary homes and what goes in them.

/// Creates a new directory PREFIX + six random letters and digits in `base`,
/// exclusively (an existing name is never taken over; another is drawn), for
/// this user alone (mode 0700 on POSIX systems, whatever the umask), and
/// gives its path. Throws std::system_error carrying the OS error.
std::filesystem::path make_private_directory(const std::filesystem::path& base,
                                             std::string_view prefix);

/// Removes `path` and everything below it without following any symbolic
/// link (or, on Windows, any junction or other reparse point): a link is
/// removed, never what it points to. Throws std::system_error on the first
/// failure.
void remove_tree(const std::filesystem::path& path);

/// Writes `content` as the whole of the file `path`, creating it or replacing
/// what it held. Throws std::system_error carrying the OS error.
void write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace process
