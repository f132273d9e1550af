#pragma once

// The tool's home and the only way into it: owned descriptors, places
// below the home's root, directories opened without following links, and
// the fixed layout of listeners, inboxes, records and logs.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

/// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }             ///< the descriptor, -1 when none
  explicit operator bool() const { return fd_ >= 0; }  ///< whether it holds one
  /// Gives the descriptor up to the caller, who then closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now and returns close()'s errno (0 when it succeeded): a write
  /// error can first show up there.
  int close_now();

 private:
  int fd_ = -1;
};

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
  /// The whole path, as shown in messages.
  std::filesystem::path full() const;
};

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
  /// A home rooted at `root`.
  explicit Home(std::filesystem::path root);

  /// The home named by the environment: `ZEM_HOME` when set and not empty,
  /// else `$HOME/.zem`. Throws `ToolError` when neither can be found.
  static Home from_environment();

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
};

}  // namespace vesk
