#include "vesk/home.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vesk/console.hpp"

namespace vesk {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Fd::close_now() {
  if (fd_ < 0) return 0;
  const int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

HomePath HomePath::operator/(const std::string& name) const { return {root, rel / name}; }

HomePath HomePath::parent() const { return {root, rel.parent_path()}; }

std::string HomePath::name() const { return rel.filename().string(); }

std::filesystem::path HomePath::full() const { return rel.empty() ? root : root / rel; }

namespace fs = std::filesystem;

namespace {

// O_NONBLOCK: opening never waits, whatever the entry turns out to be.
constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// openat2 refuses every link and every escape in one call. ENOSYS (older
// kernels) and EPERM (some seccomp filters) send the caller to the walk.
Fd openat2_beneath(int root_fd, const fs::path& rel) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = dir_flags | O_NOFOLLOW;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return Fd(static_cast<int>(::syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how)));
#else
  (void)root_fd;
  (void)rel;
  errno = ENOSYS;
  return Fd();
#endif
}

// The descriptor, or none with errno set.
Fd open_dir_beneath(const HomePath& place) {
  // The root is where the user put the home; a link there is theirs to make.
  Fd root(::open(place.root.c_str(), dir_flags));
  if (!root || place.rel.empty()) return root;
  Fd dir = openat2_beneath(root.get(), place.rel);
  if (!dir && (errno == ENOSYS || errno == EPERM)) {
    dir = open_directory_stepwise(root.get(), place.rel);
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
int refine_dir_error(const HomePath& place, int err) {
  struct stat st{};
  if (err == ENOTDIR && ::lstat(place.full().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return ELOOP;
  }
  return err;
}

[[noreturn]] void throw_dir_error(const HomePath& place, int err) {
  throw ToolError("error: cannot open " + place.full().string() + ": " + describe_home_error(err),
                  exit_failure);
}

}  // namespace

// One component at a time, none followed if it is a link.
Fd open_directory_stepwise(int root_fd, const fs::path& rel) {
  Fd current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  for (const fs::path& part : rel) {
    if (!current) break;
    if (part == "." || part == "..") {
      errno = EXDEV;
      return Fd();
    }
    current = Fd(::openat(current.get(), part.c_str(), dir_flags | O_NOFOLLOW));
  }
  return current;
}

std::string describe_home_error(int err) {
  if (err == ELOOP || err == EXDEV) {
    return "it is (or passes through) a link, and links are not followed in the tool home";
  }
  if (err == HomeDir::not_regular) return "it is not a regular file";
  // Opening a FIFO for writing without blocking fails so when none reads it.
  if (err == ENXIO) return "it is not a regular file (a FIFO or device without a reader)";
  if (err == ENOTDIR) return "it is not a directory";
  return std::strerror(err);
}

std::optional<HomeDir> HomeDir::open(const HomePath& place) {
  Fd fd = open_dir_beneath(place);
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    throw_dir_error(place, refine_dir_error(place, errno));
  }
  return HomeDir(place, std::move(fd));
}

HomeDir HomeDir::create(const HomePath& place) {
  std::error_code ec;
  fs::create_directories(place.root, ec);
  if (ec) throw_dir_error({place.root, {}}, ec.value());
  auto dir = open({place.root, {}});
  if (!dir) throw_dir_error({place.root, {}}, ENOENT);
  for (const fs::path& part : place.rel) {
    if (::mkdirat(dir->fd(), part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw_dir_error(dir->place() / part.string(), errno);
    }
    auto next = dir->sub(part.string());
    if (!next) throw_dir_error(dir->place() / part.string(), ENOENT);
    dir = std::move(next);
  }
  return std::move(*dir);
}

std::vector<DirEntry> HomeDir::entries() const {
  // fdopendir takes the descriptor it is given, so it gets a copy.
  int copy = ::openat(fd(), ".", dir_flags);
  if (copy < 0) throw_dir_error(place_, errno);
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int err = errno;
    ::close(copy);
    throw_dir_error(place_, err);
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
      if (entry->d_type == DT_UNKNOWN) kind = kind_of(name).value_or(EntryKind::other);
      found.push_back({name, kind});
    }
    errno = 0;
  }
  const int err = errno;
  ::closedir(stream);
  if (err != 0) throw_dir_error(place_, err);
  return found;
}

std::optional<EntryKind> HomeDir::kind_of(const std::string& name) const {
  struct stat st{};
  if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return kind_of_mode(st.st_mode);
}

Fd HomeDir::open_file(const std::string& name, int flags, mode_t mode, int& err) const {
  Fd file(::openat(fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file) {
    err = errno;
    return file;
  }
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) {
    err = errno;
    return Fd();
  }
  if (!S_ISREG(st.st_mode)) {
    err = not_regular;
    return Fd();
  }
  err = 0;
  return file;
}

int HomeDir::rename(const std::string& from, const std::string& to) const {
  return ::renameat(fd(), from.c_str(), fd(), to.c_str()) == 0 ? 0 : errno;
}

int HomeDir::remove(const std::string& name) const {
  return ::unlinkat(fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

std::optional<HomeDir> HomeDir::sub(const std::string& name) const {
  Fd dir(::openat(fd(), name.c_str(), dir_flags | O_NOFOLLOW));
  if (!dir) {
    if (errno == ENOENT) return std::nullopt;
    throw_dir_error(place_ / name, refine_dir_error(place_ / name, errno));
  }
  return HomeDir(place_ / name, std::move(dir));
}

namespace fs = std::filesystem;

Home::Home(fs::path root) : root_(std::move(root)) {}

Home Home::from_environment() {
  if (const char* zem = std::getenv("ZEM_HOME"); zem != nullptr && *zem != '\0') {
    return Home(fs::absolute(zem));
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return Home(fs::absolute(fs::path(home) / ".zem"));
  }
  throw ToolError("error: cannot find the tool home: set ZEM_HOME or HOME", exit_failure);
}

HomePath Home::veskery() const { return top() / "veskery"; }
HomePath Home::listener_dir(const std::string& id) const { return veskery() / id; }
HomePath Home::inbox(const std::string& id) const { return listener_dir(id) / "inbox"; }
HomePath Home::info_file(const std::string& id) const { return listener_dir(id) / "info.json"; }
HomePath Home::ready_marker(const std::string& id) const { return listener_dir(id) / "ready"; }
HomePath Home::received_log(const std::string& id) const {
  return listener_dir(id) / "received.log";
}
HomePath Home::signoff_marker(const std::string& id) const {
  return listener_dir(id) / "signed_off";
}
HomePath Home::commune_log() const { return top() / "live" / "commune.log"; }

}  // namespace vesk
