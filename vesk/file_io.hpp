#pragma once

// Whole files and records in the tool's home: reading them, writing them
// so readers never see a part, appending records, clearing temporaries.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/home.hpp"

namespace vesk {

/// The whole content of the regular file `place`, or nothing when it does
/// not exist. Throws `ToolError` when it is a link or not a regular file,
/// holds more than `limit` bytes, or cannot be read.
std::optional<std::string> read_file(const HomePath& place, std::size_t limit);

/// Hands each line of the regular file `place` (without its line feed) to
/// `each`, oldest first, reading as it goes. A line longer than `max_line`
/// is handed over empty with `overlong` set. Returns false when the file
/// does not exist; throws `ToolError` as `read_file` does.
bool read_lines(const HomePath& place, std::size_t max_line,
                const std::function<void(std::string_view line, bool overlong)>& each);

/// Creates `name` in `dir`, which must not exist, and writes all of `data`
/// to it. Throws `ToolError` on failure and then removes what it created.
void write_new_file(const HomeDir& dir, const std::string& name, std::string_view data);

/// Writes `data` to a temporary file beside `place` (a name starting with
/// '.') and renames it over `place`, so readers see the old content or the
/// new, never a part. Temporaries that crashed writers left in that
/// directory are cleared first. Throws `ToolError` (and removes the
/// temporary) on failure.
void write_file_atomic(const HomePath& place, std::string_view data);

/// Appends `record` (a whole line) to the regular file `place`, creating it
/// (0600). Appenders hold an exclusive lock on the file while they write, so
/// records never interleave; a record is written whole or not at all (a
/// write cut short is truncated away), and one after a line a crashed
/// writer left unfinished starts on a line of its own. Throws `ToolError` on
/// failure, also when `place` is not a regular file.
void append_record(const HomePath& place, std::string_view record);

/// Removes the temporaries ('.'-names ending in ".tmp" or holding ".tmp.")
/// in `dir` last changed more than `stale_temporary_age_s` seconds ago: a
/// writer that died between writing and renaming leaves one behind.
void remove_stale_temporaries(const HomeDir& dir);

/// Age in seconds past which a temporary counts as left by a crash.
inline constexpr long stale_temporary_age_s = 60;

/// Whether `name` is a writer's temporary name.
bool is_temporary_name(std::string_view name);

/// A name unique to this process and call: "<pid>.<counter>". Used to build
/// temporary file names that no other writer can pick.
std::string unique_suffix();

}  // namespace vesk
