#pragma once

#include <filesystem>
#include <string_view>

namespace files {

// The files a suite makes for its runs: temporary homes and what goes in them.
// On Windows each call reaches its path in the extended form (\\?\), which no
// length bounds, and gives and takes the plain form: a home may be deeper
// than MAX_PATH.

/// The folder temporary homes are made in (TMPDIR on POSIX systems, TMP or
/// TEMP on Windows, whatever its length), as an absolute path. Throws
/// std::system_error carrying the OS error.
std::filesystem::path temp_folder();

/// Creates a new directory PREFIX + six random letters and digits in `base`,
/// exclusively (an existing name is never taken over; another is drawn), for
/// this user alone (mode 0700 on POSIX systems, whatever the umask; on
/// Windows a protected access list that lets in this user and the system
/// alone, inherited by what is made inside), and gives its path. Throws
/// std::system_error carrying the OS error.
std::filesystem::path make_private_directory(const std::filesystem::path& base,
                                             std::string_view prefix);

/// Removes `path` and everything below it without following any symbolic
/// link (or, on Windows, any junction or other reparse point): a link is
/// removed, never what it points to. Throws std::system_error on the first
/// failure.
void remove_tree(const std::filesystem::path& path);

/// Creates the directory `path` and any missing parents; one that exists is
/// fine. Throws std::system_error carrying the OS error.
void make_directories(const std::filesystem::path& path);

/// Whether anything (a file, a directory, a link) is at `path`.
bool entry_exists(const std::filesystem::path& path);

/// Writes `content` as the whole of the file `path`, creating it or replacing
/// what it held. Throws std::system_error carrying the OS error.
void write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace files
