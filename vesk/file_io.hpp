#pragma once

// Directories, whole files and records in the tool's home as commands use
// them: a failure here ends the command (`ToolError`) with a message that
// names the place.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vesk/errors.hpp"
#include "vesk/home.hpp"

namespace vesk {

/// The directory `place`, or nothing when it does not exist. Throws
/// `ToolError` when it cannot be opened, is a link or is not a directory.
std::optional<HomeDir> open_dir(const HomePath& place);

/// The directory `place`, made first with its missing parents. Throws
/// `ToolError` on failure.
HomeDir create_dir(const HomePath& place);

/// Subdirectory `name` of `dir`, or nothing when it does not exist; throws as
/// `open_dir` does.
std::optional<HomeDir> open_sub(const HomeDir& dir, const std::string& name);

/// Every entry of `dir` but "." and "..". Throws `ToolError` when the
/// directory cannot be read.
std::vector<DirEntry> list_dir(const HomeDir& dir);

/// The kind of entry `name` in `dir`, nothing when there is none. Throws
/// `ToolError` when it cannot be looked at.
std::optional<EntryKind> entry_kind(const HomeDir& dir, const std::string& name);

/// The failure to read an entry that is not what the home's layout has
/// there (a link, not a regular file, too large): the entry is damaged, not
/// the system failing.
class DamagedEntry : public ToolError {
 public:
  using ToolError::ToolError;
};

/// The whole content of the regular file `place`, or nothing when it does
/// not exist. Throws `DamagedEntry` when it is a link or not a regular file,
/// or holds more than `limit` bytes; `ToolError` when it cannot be read.
std::optional<std::string> read_file(const HomePath& place, std::size_t limit);

/// Hands each line of the regular file `place` (without its line feed) to
/// `each`, oldest first, reading as it goes. A line longer than `max_line`
/// is handed over empty with `overlong` set. Returns false when the file
/// does not exist; throws `ToolError` as `read_file` does.
bool read_lines(const HomePath& place, std::size_t max_line,
                const std::function<void(std::string_view line, bool overlong)>& each);

/// Creates `name` in `dir`, which must not exist, writes all of `data` to it
/// and flushes the data to the device. Throws `ToolError` on failure and
/// then removes what it created.
void write_new_file(const HomeDir& dir, const std::string& name, std::string_view data);

/// Writes `data` to a temporary file beside `place` (a name starting with
/// '.'), flushes it, renames it over `place` and flushes the directory, so
/// readers see the old content or the new, never a part, and the new
/// content is on the device when this returns. Temporaries that crashed
/// writers left in that directory are cleared first (one that cannot be
/// removed is named in a warning and left). Throws `ToolError`
/// (and removes the temporary) on failure.
void write_file_atomic(const HomePath& place, std::string_view data);

/// Appends `record` (a whole line) to the regular file `place`, creating it
/// (0600), and flushes it to the device. Appenders hold an exclusive lock on
/// the file while they write, so records never interleave; a record is
/// written whole or not at all (a write cut short is truncated away), and
/// one after a line a crashed writer left unfinished starts on a line of its
/// own. Throws `ToolError` on failure, also when `place` is not a regular
/// file.
void append_record(const HomePath& place, std::string_view record);

/// A leftover the sweep could not remove, or (with an empty name) the
/// directory it could not list, with the error met.
struct SweepFailure {
  std::string name;      ///< the entry; empty for the directory itself
  std::error_code error;  ///< why it is left
};

/// Removes the leftovers in `dir` last changed more than
/// `stale_temporary_age_s` seconds ago: temporaries ('.'-names ending in
/// ".tmp" or holding ".tmp.") of writers that died between writing and
/// renaming, and names starting with `handed_out_prefix`. Never throws:
/// what it cannot list, look at or remove is returned and left as it is.
/// `faults` may plan an error at "remove-temporary".
std::vector<SweepFailure> remove_stale_temporaries(const HomeDir& dir,
                                                   const FaultPlan& faults = FaultPlan());

/// The warning line that reports `failure` of a sweep of `dir`.
std::string sweep_warning(const HomeDir& dir, const SweepFailure& failure);

/// Age in seconds past which a temporary counts as left by a crash.
inline constexpr long stale_temporary_age_s = 60;

/// The start of the name a poll gives a message it handed out but could not
/// remove, so that no poll hands it out again; cleared like a temporary.
inline constexpr std::string_view handed_out_prefix = ".handed-out.";

/// Whether `name` is a writer's temporary name.
bool is_temporary_name(std::string_view name);

/// A name unique to this process and call: "<pid>.<counter>". Used to build
/// temporary file names that no other writer can pick.
std::string unique_suffix();

}  // namespace vesk
