#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "process/errno_error.hpp"
#include "files/files.hpp"
#include "process/unique_fd.hpp"

namespace files {

using process::throw_errno;
using process::UniqueFd;

namespace {

namespace fs = std::filesystem;

void remove_entry(int parent_fd, const char* name);

std::vector<std::string> entry_names(DIR* dir) {
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) throw_errno(errno, "failed to read a directory");
  return names;
}

// The directory is reached only through `parent_fd` and opened with
// O_NOFOLLOW, so a symbolic link swapped in at any moment is never followed.
void remove_directory(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw_errno(errno, std::string("failed to open ") + name);
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    throw_errno(error, std::string("failed to open ") + name);
  }
  try {
    for (const std::string& child : entry_names(dir)) remove_entry(::dirfd(dir), child.c_str());
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    throw_errno(errno, std::string("failed to remove ") + name);
  }
}

void remove_entry(int parent_fd, const char* name) {
  if (::unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return;
  const int unlink_error = errno;
  if (unlink_error != EISDIR && unlink_error != EPERM) {
    throw_errno(unlink_error, std::string("failed to remove ") + name);
  }
  try {
    remove_directory(parent_fd, name);
  } catch (const std::system_error& error) {
    // Not a directory after all: the unlink's own error is the one to report.
    if (error.code().value() == ENOTDIR) {
      throw_errno(unlink_error, std::string("failed to remove ") + name);
    }
    throw;
  }
}

}  // namespace

fs::path make_private_directory(const fs::path& base, std::string_view prefix) {
  // mkdtemp draws the name and creates the directory exclusively, mode 0700.
  std::string name = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw_errno(errno, "failed to create a sandbox home in " + base.string());
  }
  // The umask may have taken bits away; the mode is part of the contract.
  if (::chmod(name.c_str(), 0700) != 0) {
    const int error = errno;
    ::rmdir(name.c_str());
    throw_errno(error, "failed to set the mode of " + name);
  }
  return fs::path(name);
}

fs::path temp_folder() { return fs::absolute(fs::temp_directory_path()); }

void make_directories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) throw std::system_error(error, "failed to create " + path.string());
}

bool entry_exists(const fs::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

void remove_tree(const fs::path& path) {
  fs::path target = path;
  if (!target.has_filename()) target = target.parent_path();
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) throw_errno(errno, "failed to open " + parent.string());
  remove_entry(parent_fd.get(), target.filename().c_str());
}

// POSIX calls rather than a stream, so that a failure keeps the system's
// reason for it.
void write_whole_file(const fs::path& path, std::string_view content) {
  const auto fail = [&](const char* what) {
    throw_errno(errno, std::string(what) + " " + path.string());
  };
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) fail("failed to open");
  while (!content.empty()) {
    const ssize_t written = ::write(fd.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;  // a device that takes nothing is full
      fail("failed to write");
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd.release()) != 0) fail("failed to write");
}

}  // namespace files
