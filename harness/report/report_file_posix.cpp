#include "harness/report/report_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "harness/guardian/guardian_link.hpp"
#include "harness/report/report_file_primitives.hpp"
#include "harness/system/write_all.hpp"

namespace harness {

namespace {

std::string inode_identity(const struct stat& status) {
  return "inode " + std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string text(resolved);
  std::free(resolved);
  return text;
}

// The name a dangling link finally points to; links are followed by hand, as
// the kernel would, since the name does not exist to be resolved. Gives an
// errno when the chain loops or breaks elsewhere than at its last name.
std::variant<std::string, int> dangling_end(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return errno == ENOENT ? std::variant<std::string, int>(path) : errno;
    }
    if (!S_ISLNK(status.st_mode)) return EEXIST;  // appeared meanwhile
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    target.resize(static_cast<std::size_t>(length));
    path = target.starts_with('/') ? target : parent_of(path) + '/' + target;
  }
  return ELOOP;
}

// A file to make: its folder must exist and take a new name.
std::variant<ReportTarget, std::string> new_file(const std::string& given,
                                                 const std::string& file) {
  const std::string folder = parent_of(file);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return cannot_write(given, errno);
  if (!S_ISDIR(status.st_mode)) return cannot_write(given, ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return cannot_write(given, errno);
  ReportTarget target{given, ReportTarget::Kind::replaced, file, std::nullopt, {}};
  // The folder by its inode, not its path: a bind mount or a second mount
  // shows one folder under two paths that no resolving of names joins.
  target.identity = "new " + inode_identity(status) + '/' + base_of(file);
  return target;
}

std::variant<ReportTarget, std::string> existing_regular(const std::string& given,
                                                         const struct stat& status) {
  // The file a link (or /proc/self/fd/N) reaches, so its temporary twin
  // stands beside it and the rename replaces it, not the link.
  const auto file = canonical(given);
  if (!file) return cannot_write(given, errno);
  if (::access(file->c_str(), W_OK) != 0) return cannot_write(given, errno);
  if (::access(parent_of(*file).c_str(), W_OK | X_OK) != 0) return cannot_write(given, errno);
  const ReportTarget::Existing existing{static_cast<std::uint32_t>(status.st_mode),
                                        static_cast<std::uint32_t>(status.st_uid),
                                        static_cast<std::uint32_t>(status.st_gid)};
  return ReportTarget{given, ReportTarget::Kind::replaced, *file, existing, inode_identity(status)};
}

std::variant<ReportTarget, std::string> streamed(const std::string& given,
                                                 const struct stat& status) {
  if (::access(given.c_str(), W_OK) != 0) return cannot_write(given, errno);
  return ReportTarget{given, ReportTarget::Kind::streamed, given, std::nullopt,
                      inode_identity(status)};
}

// Mode, and for root the owner, of the file the report replaces.
int keep_attributes(int fd, const ReportTarget::Existing& existing) {
  const auto mode = static_cast<mode_t>(existing.mode & 07777);
  if (::fchmod(fd, mode) != 0) return errno;
  if (::geteuid() != 0) return 0;
  if (existing.owner == ::geteuid() && existing.group == ::getegid()) return 0;
  if (::fchown(fd, existing.owner, existing.group) != 0) return errno;
  // chown clears the set-id bits; the mode is the old file's again.
  if (::fchmod(fd, mode) != 0) return errno;
  return 0;
}

}  // namespace

std::variant<ReportTarget, std::string> resolve_report_path(const std::string& path) {
  if (path.empty()) return cannot_write(path, std::strerror(ENOENT));
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return cannot_write(path, EISDIR);
    if (S_ISREG(status.st_mode)) return existing_regular(path, status);
    return streamed(path, status);
  }
  if (errno != ENOENT) return cannot_write(path, errno);
  const auto end = dangling_end(path);
  if (const int* error = std::get_if<int>(&end)) return cannot_write(path, *error);
  return new_file(path, std::get<std::string>(end));
}

std::string regular_file_identity(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return inode_identity(status);
}

std::variant<int, std::string> open_streamed(const ReportTarget& target) {
  // Without O_NONBLOCK a FIFO nobody reads would hold the run here for good.
  const int fd = ::open(target.file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return std::string("no process has it open for reading");
    return write_failure_reason(errno);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return write_failure_reason(error);
  }
  return fd;
}

MadeTemporary make_temporary(const std::string& name, const ReportTarget& target) {
  // 0666 less the umask, as any new file; a replaced file's mode follows.
  const int mode = target.existing ? 0600 : 0666;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {-1, errno == EEXIST, write_failure_reason(errno)};
  if (target.existing) {
    if (const int error = keep_attributes(fd, *target.existing)) {
      ::close(fd);
      std::string reason = write_failure_reason(error);
      remove_after_failure(name, reason);
      return {-1, false, std::move(reason)};
    }
  }
  return {fd, false, {}};
}

int close_report(int fd) noexcept { return ::close(fd) == 0 ? 0 : errno; }

int remove_temporary(const std::string& path) noexcept {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

std::optional<std::string> put_in_place(const std::string& temporary, const std::string& file) {
  if (::rename(temporary.c_str(), file.c_str()) == 0) return std::nullopt;
  return write_failure_reason(errno);
}

}  // namespace harness
