#pragma once

// The tool's home and the only way into it: places below the home's root,
// directories opened without following links, and the fixed layout of
// listeners, inboxes, records and logs. Every failure of the home's files
// comes back as a std::error_code (in a `Result` where there is a value);
// only finding the home from the environment throws (`ToolError`).

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vesk/faults.hpp"
#include "vesk/fd_io.hpp"
#include "vesk/result.hpp"

namespace vesk {

/// A place in the tool's home: the home's root, and a path below it that is
/// resolved without following links (see HomeDir below). The root itself is
/// the user's choice and may be reached through links; nothing below it is.
struct HomePath {
  std::filesystem::path root;  ///< the home's root, absolute
  std::filesystem::path rel;   ///< below the root; empty for the root itself

  /// The place one level down, named `name` (a single path component).
  HomePath operator/(const std::string& name) const;
  /// The directory that holds this place (the root for a top-level name).
  HomePath parent() const;
  /// The last component's name ("" for the root).
  std::string name() const;
  /// The whole path.
  std::filesystem::path full() const;
  /// The whole path as UTF-8, as shown in messages.
  std::string shown() const;
};

/// The path named by the UTF-8 text `text` (what the environment and the
/// command line give the tool on every system).
std::filesystem::path path_from_utf8(const std::string& text);

/// `path` as UTF-8 text, as messages show it.
std::string utf8_of(const std::filesystem::path& path);

/// What kind of entry a name in a directory is (links are never followed).
enum class EntryKind { regular, directory, link, other };

/// One entry of a directory: its name and kind.
struct DirEntry {
  std::string name;                   ///< a single component
  EntryKind kind = EntryKind::other;  ///< what it is, the entry itself not followed
};

/// How a file in the home is opened.
enum class FileAccess {
  read,        ///< for reading; it must exist
  append,      ///< for reading and appending; it must exist
  append_new,  ///< for reading and appending; it must not exist, and is made 0600
  write_new,   ///< for writing; it must not exist, and is made 0600
};

/// A directory in the tool's home, opened without following any link below
/// the home's root (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where
/// the kernel has it, else one O_NOFOLLOW step per component; on Windows
/// each component is opened without following a reparse point and refused
/// when it is one). Everything the tool reads or writes in its home goes
/// through one: names inside it are single components opened with
/// O_NOFOLLOW | O_NONBLOCK, so neither a link nor a FIFO nor a device can
/// lead a command astray or hang it.
class HomeDir {
 public:
  /// Opens `place`; ENOENT when it (or a directory above it) does not
  /// exist, ELOOP when it is (or passes through) a link.
  static Result<HomeDir> open(const HomePath& place);
  /// Opens `place`, creating it and its missing parents first (the root
  /// included).
  static Result<HomeDir> create(const HomePath& place);

  const HomePath& place() const { return place_; }  ///< where it is
  NativeHandle fd() const { return fd_.get(); }     ///< its descriptor (handle)

  /// Which directory it is, to notice one replaced by another under its name.
  Result<FileId> id() const;
  /// Which file entry `name` is (a link itself, not followed).
  Result<FileId> id_of(const std::string& name) const;
  /// When entry `name` was last changed (a link itself, not followed).
  Result<std::time_t> modified_time(const std::string& name) const;

  /// Every entry but "." and "..", in no particular order.
  Result<std::vector<DirEntry>> entries() const;
  /// The kind of entry `name`; ENOENT when there is none.
  Result<EntryKind> kind_of(const std::string& name) const;
  /// Opens regular file `name` for `access`. ENOENT when it must exist and
  /// does not, EEXIST when it must not and does, ELOOP for a link,
  /// `HomeErrc::not_regular` for anything that is not a regular file.
  Result<Fd> open_file(const std::string& name, FileAccess access) const;
  /// Opens entry `name` whatever it is but a link (ELOOP), for reading and
  /// without blocking; it is not checked to be a regular file.
  Result<Fd> open_entry(const std::string& name) const;
  /// Renames `from` to `to` within this directory, never replacing an entry
  /// named `to` (EEXIST then): renameat2 with RENAME_NOREPLACE, or a link
  /// and an unlink where the file system or kernel has no such rename;
  /// MoveFileExW without MOVEFILE_REPLACE_EXISTING on Windows. `faults` may
  /// plan an error at "rename-noreplace" (of the rename; EINVAL leads to
  /// the link) and an end at "linked" (between the link and the unlink).
  std::error_code move_new(const std::string& from, const std::string& to,
                           const FaultPlan& faults = FaultPlan()) const;
  /// Renames `from` over `to`, replacing what `to` names.
  std::error_code replace(const std::string& from, const std::string& to) const;
  /// Removes the non-directory `name` (ENOENT included). The name is gone
  /// when this returns, also while the file is still open somewhere.
  std::error_code remove(const std::string& name) const;
  /// Flushes the directory's entries to the device.
  std::error_code sync() const;
  /// Opens subdirectory `name` (no link followed); ENOENT when missing.
  Result<HomeDir> sub(const std::string& name) const;

  HomeDir(HomeDir&&) = default;
  HomeDir& operator=(HomeDir&&) = default;

 private:
  HomeDir(HomePath place, Fd fd) : place_(std::move(place)), fd_(std::move(fd)) {}
  HomePath place_;
  Fd fd_;
};

/// Errors of the home beyond the system's own.
enum class HomeErrc {
  not_regular = 1,  ///< an entry that must be a regular file is something else
};

/// The error code of `value`.
std::error_code make_error_code(HomeErrc value);

/// Opens the directory `rel` below the open directory `root_fd` one
/// component at a time, following no link and refusing "." and "..": what
/// `HomeDir` does where the kernel has no openat2 (POSIX systems alone).
/// ELOOP or ENOTDIR for a link, EXDEV for "..".
Result<Fd> open_directory_stepwise(NativeHandle root_fd, const std::filesystem::path& rel);

/// Why an open or a name lookup in the home failed, for messages: ELOOP and
/// EXDEV say that links are not followed, `HomeErrc::not_regular` that the
/// entry is not a regular file, anything else the system's text.
std::string describe_home_error(std::error_code error);

/// The tool's home: where all of its state lives, and the fixed places in it.
/// Places below the root are `HomePath`s, opened only through `HomeDir`, so
/// no link below the root is ever followed.
///
/// Layout:
///   <root>/veskery/<id>/            one listener (see listener.hpp)
///   <root>/veskery/<id>/inbox/      its waiting messages (see inbox.hpp)
///   <root>/veskery/<id>/info.json   its info record (see listener.hpp)
///   <root>/veskery/<id>/ready       present while it is registered
///   <root>/veskery/<id>/received.log  senders of what it received
///   <root>/veskery/<id>/signed_off  present while it is signed off
///   <root>/live/commune.log         the log shared by the live agents
class Home {
 public:
  /// A home rooted at `root`, meeting the failures `faults` plans (none by
  /// default).
  explicit Home(std::filesystem::path root, FaultPlan faults = {});

  /// The home named by the environment: `ZEM_HOME` when set and not empty,
  /// else `.zem` in the user's home (`HOME`; on Windows `HOME`, else
  /// `USERPROFILE`), with the failures VESK_TEST_FAULTS plans. Throws
  /// `ToolError` when none can be found.
  static Home from_environment();

  /// The failures a test has the tool meet in this home.
  const FaultPlan& faults() const { return faults_; }

  /// The root directory (it may not exist: then there are no listeners).
  const std::filesystem::path& root() const { return root_; }
  /// The root as a place in the home.
  HomePath top() const { return {root_, {}}; }
  /// The directory that holds one directory per listener.
  HomePath veskery() const;
  /// The directory of listener `id` (the id must be valid).
  HomePath listener_dir(const std::string& id) const;
  /// The inbox directory of listener `id`.
  HomePath inbox(const std::string& id) const;
  /// The info record of listener `id`.
  HomePath info_file(const std::string& id) const;
  /// The ready marker of listener `id`.
  HomePath ready_marker(const std::string& id) const;
  /// The log of senders whose messages listener `id` received.
  HomePath received_log(const std::string& id) const;
  /// The signed-off marker of listener `id`.
  HomePath signoff_marker(const std::string& id) const;
  /// The commune log shared by the live agents.
  HomePath commune_log() const;

 private:
  std::filesystem::path root_;
  FaultPlan faults_;
};

}  // namespace vesk

template <>
struct std::is_error_code_enum<vesk::HomeErrc> : std::true_type {};
