#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vesk/fd.hpp"
#include "vesk/home_path.hpp"

namespace vesk {

/// What kind of entry a name in a directory is (links are never followed).
enum class EntryKind { regular, directory, link, other };

/// One entry of a directory: its name and kind.
struct DirEntry {
  std::string name;                   ///< a single component
  EntryKind kind = EntryKind::other;  ///< what it is, the entry itself not followed
};

/// A directory in the tool's home, opened without following any link below
/// the home's root (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where
/// the kernel has it, else one O_NOFOLLOW step per component). Everything
/// the tool reads or writes in its home goes through one: names inside it
/// are single components opened with O_NOFOLLOW | O_NONBLOCK, so neither a
/// link nor a FIFO nor a device can lead a command astray or hang it.
class HomeDir {
 public:
  /// Opens `place`; nothing when it (or a directory above it) does not
  /// exist. Throws `ToolError` when it cannot be opened, is a link or is
  /// not a directory.
  static std::optional<HomeDir> open(const HomePath& place);
  /// Opens `place`, creating it and its missing parents first (the root
  /// included). Throws `ToolError` on failure.
  static HomeDir create(const HomePath& place);

  const HomePath& place() const { return place_; }  ///< where it is
  int fd() const { return fd_.get(); }               ///< its descriptor

  /// Every entry but "." and "..", in no particular order. Throws
  /// `ToolError` when the directory cannot be read.
  std::vector<DirEntry> entries() const;
  /// The kind of entry `name`, nothing when there is none.
  std::optional<EntryKind> kind_of(const std::string& name) const;
  /// Opens regular file `name` with `flags` (O_CREAT allowed, `mode` then
  /// applies). Returns the descriptor, or the errno of the failure: ELOOP
  /// for a link, `not_regular` for anything that is not a regular file.
  Fd open_file(const std::string& name, int flags, mode_t mode, int& err) const;
  /// Renames `from` to `to` within this directory; returns 0 or errno.
  int rename(const std::string& from, const std::string& to) const;
  /// Removes the non-directory `name`; returns 0 or errno (ENOENT included).
  int remove(const std::string& name) const;
  /// Opens subdirectory `name` (no link followed); nothing when missing.
  std::optional<HomeDir> sub(const std::string& name) const;

  /// The errno-like code `open_file` gives for an entry that is not a
  /// regular file (a directory, FIFO, socket or device).
  static constexpr int not_regular = -2;

  HomeDir(HomeDir&&) = default;
  HomeDir& operator=(HomeDir&&) = default;

 private:
  HomeDir(HomePath place, Fd fd) : place_(std::move(place)), fd_(std::move(fd)) {}
  HomePath place_;
  Fd fd_;
};

/// Opens the directory `rel` below the open directory `root_fd` one
/// component at a time, following no link and refusing "." and "..": what
/// `HomeDir` does where the kernel has no openat2. Returns the descriptor,
/// or none with errno set (ELOOP or ENOTDIR for a link, EXDEV for "..").
Fd open_directory_stepwise(int root_fd, const std::filesystem::path& rel);

/// Why an open or a name lookup in the home failed, for messages: ELOOP and
/// EXDEV say that links are not followed, `HomeDir::not_regular` that the
/// entry is not a regular file, anything else the system's text.
std::string describe_home_error(int err);

}  // namespace vesk
