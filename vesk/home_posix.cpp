#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "vesk/errors.hpp"
#include "vesk/home.hpp"
#include "vesk/home_posix.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// O_NONBLOCK: opening never waits, whatever the entry turns out to be.
constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

Result<Fd> opened(int fd) {
  if (fd < 0) return last_system_error();
  return Fd(fd);
}

Result<Fd> open_dir_beneath(const HomePath& place) {
  // The root is where the user put the home; a link there is theirs to make.
  Result<Fd> root = opened(::open(place.root.c_str(), dir_flags));
  if (!root || place.rel.empty()) return root;
  Result<Fd> dir = open_beneath_at_once(root->get(), place.rel, dir_flags);
  if (!dir && (dir.error() == std::errc::function_not_supported ||
               dir.error() == std::errc::operation_not_permitted)) {
    dir = open_directory_stepwise(root->get(), place.rel);
  }
  return dir;
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

// O_DIRECTORY | O_NOFOLLOW on a link gives ENOTDIR; the message should say
// what the entry really is. The lstat is for the message alone.
std::error_code refine_dir_error(const HomePath& place, std::error_code error) {
  struct stat st {};
  if (error == std::errc::not_a_directory && ::lstat(place.full().c_str(), &st) == 0 &&
      S_ISLNK(st.st_mode)) {
    return system_error_code(ELOOP);
  }
  return error;
}

// The link and unlink leave both names for a moment, and both for good when
// the process ends in between: a poll tells a second name of a message by
// its link count (inbox.cpp). A name that exists makes the link fail, so
// nothing is ever replaced.
std::error_code link_then_unlink(int dir_fd, const char* from, const char* to,
                                 const FaultPlan& faults) {
  if (::linkat(dir_fd, from, dir_fd, to, 0) != 0) {
    const std::error_code error = last_system_error();
    // A directory (a damaged inbox's, to be set aside) has no second name:
    // renamed, it can take the place of an empty directory alone, which
    // holds nothing to lose.
    struct stat st {};
    if (error == std::errc::operation_not_permitted &&
        ::fstatat(dir_fd, from, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      if (::renameat(dir_fd, from, dir_fd, to) != 0) return last_system_error();
      return {};
    }
    return error;
  }
  faults.end_if_planned("linked");
  if (::unlinkat(dir_fd, from, 0) != 0) {
    const std::error_code error = last_system_error();
    // A poll that found the file under both names removed the old one.
    if (error == std::errc::no_such_file_or_directory) return {};
    // Undone, unless a poll has taken the new name already: the move then
    // stands, and the old name is left (a deliverer's temporary, for the
    // sweep).
    if (::unlinkat(dir_fd, to, 0) != 0 && errno == ENOENT) return {};
    return error;
  }
  return {};
}

}  // namespace

// One component at a time, none followed if it is a link.
Result<Fd> open_directory_stepwise(NativeHandle root_fd, const fs::path& rel) {
  Result<Fd> current = opened(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  for (const fs::path& part : rel) {
    if (!current) break;
    if (part == "." || part == "..") return system_error_code(EXDEV);
    current = opened(::openat(current->get(), part.c_str(), dir_flags | O_NOFOLLOW));
  }
  return current;
}

Result<HomeDir> HomeDir::open(const HomePath& place) {
  Result<Fd> fd = open_dir_beneath(place);
  if (!fd) return refine_dir_error(place, fd.error());
  return HomeDir(place, std::move(fd).value());
}

Result<HomeDir> HomeDir::create(const HomePath& place) {
  std::error_code error;
  fs::create_directories(place.root, error);
  if (error) return error;
  Result<HomeDir> dir = open({place.root, {}});
  for (const fs::path& part : place.rel) {
    if (!dir) break;
    if (::mkdirat(dir->fd(), part.c_str(), 0700) != 0 && errno != EEXIST) {
      return last_system_error();
    }
    dir = dir->sub(part.string());
  }
  return dir;
}

Result<std::vector<DirEntry>> HomeDir::entries() const {
  // fdopendir takes the descriptor it is given, so it gets a copy.
  int copy = ::openat(fd(), ".", dir_flags);
  if (copy < 0) return last_system_error();
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const std::error_code error = last_system_error();
    ::close(copy);
    return error;
  }
  std::vector<DirEntry> found;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      EntryKind kind = entry->d_type == DT_REG   ? EntryKind::regular
                       : entry->d_type == DT_DIR ? EntryKind::directory
                       : entry->d_type == DT_LNK ? EntryKind::link
                                                 : EntryKind::other;
      // Some file systems do not fill d_type in.
      if (entry->d_type == DT_UNKNOWN) {
        // A name gone since the listing is of no kind; the caller finds it gone.
        Result<EntryKind> looked = kind_of(name);
        kind = looked ? *looked : EntryKind::other;
      }
      found.push_back({name, kind});
    }
    errno = 0;
  }
  const std::error_code error = last_system_error();
  ::closedir(stream);
  if (error) return error;
  return found;
}

Result<EntryKind> HomeDir::kind_of(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_system_error();
  return kind_of_mode(st.st_mode);
}

namespace {

int open_flags(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return O_RDONLY;
    case FileAccess::append:
      return O_RDWR | O_APPEND;
    case FileAccess::append_new:
      return O_RDWR | O_APPEND | O_CREAT | O_EXCL;
    case FileAccess::write_new:
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

Result<FileId> HomeDir::id() const {
  Result<FileStatus> status = file_status(fd());
  if (!status) return status.error();
  return status->id;
}

Result<FileId> HomeDir::id_of(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_system_error();
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<std::time_t> HomeDir::modified_time(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_system_error();
  return st.st_mtime;
}

Result<Fd> HomeDir::open_file(const std::string& name, FileAccess access) const {
  const int flags = open_flags(access);
  const mode_t mode = access == FileAccess::read || access == FileAccess::append ? 0 : 0600;
  Result<Fd> file =
      opened(::openat(fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file) return file;
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return last_system_error();
  if (!S_ISREG(st.st_mode)) return make_error_code(HomeErrc::not_regular);
  return file;
}

Result<Fd> HomeDir::open_entry(const std::string& name) const {
  return opened(::openat(fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// A system or file system without a rename that keeps an existing name
// answers EINVAL or ENOSYS; the link and unlink stand in for it.
std::error_code HomeDir::move_new(const std::string& from, const std::string& to,
                                  const FaultPlan& faults) const {
  std::error_code error = faults.at("rename-noreplace");
  if (!error) {
    error = rename_no_replace(fd(), from.c_str(), to.c_str());
    if (!error) return {};
  }
  if (error != std::errc::invalid_argument && error != std::errc::function_not_supported) {
    return error;
  }
  return link_then_unlink(fd(), from.c_str(), to.c_str(), faults);
}

std::error_code HomeDir::replace(const std::string& from, const std::string& to) const {
  if (::renameat(fd(), from.c_str(), fd(), to.c_str()) != 0) return last_system_error();
  return {};
}

std::error_code HomeDir::remove(const std::string& name) const {
  if (::unlinkat(fd(), name.c_str(), 0) != 0) return last_system_error();
  return {};
}

std::error_code HomeDir::sync() const { return sync_all(fd()); }

Result<HomeDir> HomeDir::sub(const std::string& name) const {
  Result<Fd> dir = opened(::openat(fd(), name.c_str(), dir_flags | O_NOFOLLOW));
  if (!dir) return refine_dir_error(place_ / name, dir.error());
  return HomeDir(place_ / name, std::move(dir).value());
}

}  // namespace vesk
