#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// Writes all of `data` to `fd`, retrying short writes and EINTR.
/// Returns 0, or the errno of the write that failed (EPIPE included).
int write_all(int fd, std::string_view data);

/// The whole content of `path`, or nothing when it does not exist.
/// Throws `ToolError` on any other failure.
std::optional<std::string> read_file(const std::filesystem::path& path);

/// Reads standard input to its end. Throws `ToolError` when it holds more
/// than `limit` bytes, or when reading fails.
std::string read_stdin(std::size_t limit);

/// Creates `path`, which must not exist, and writes all of `data` to it.
/// Throws `ToolError` on failure and then removes what it created.
void write_new_file(const std::filesystem::path& path, std::string_view data);

/// Writes `data` to a temporary file beside `path` (a name starting with '.')
/// and renames it over `path`, so readers see the old content or the new,
/// never a part. Throws `ToolError` and removes the temporary on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view data);

/// Appends `record` to `path` in one write with O_APPEND, creating the file.
/// Concurrent appenders never interleave records shorter than a page.
/// Throws `ToolError` on failure.
void append_record(const std::filesystem::path& path, std::string_view record);

/// Creates `dir` and its missing parents. Throws `ToolError` on failure.
void make_dirs(const std::filesystem::path& dir);

/// A name unique to this process and call: "<pid>.<counter>". Used to build
/// temporary file names that no other writer can pick.
std::string unique_suffix();

}  // namespace vesk
