#include "vesk/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "vesk/tool_error.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor on every path out of the helpers below.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }
  // close() can report a deferred write error, so the writers check it.
  int release_and_close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string read_fd_to_end(int fd, std::size_t limit, const std::string& what) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error("cannot read " + what, errno);
    }
    if (n == 0) return data;
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      throw ToolError("error: " + what + " is larger than the limit of " +
                          std::to_string(limit) + " bytes",
                      exit_failure);
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::optional<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw os_error("cannot open " + path.string(), errno);
  }
  FdCloser closer(fd);
  return read_fd_to_end(fd, static_cast<std::size_t>(-1), path.string());
}

std::string read_stdin(std::size_t limit) {
  return read_fd_to_end(STDIN_FILENO, limit, "the message on standard input");
}

void write_new_file(const fs::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw os_error("cannot create " + path.string(), errno);
  FdCloser closer(fd);
  int err = write_all(fd, data);
  if (err == 0 && closer.release_and_close() != 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    throw os_error("cannot write " + path.string(), err);
  }
}

void write_file_atomic(const fs::path& path, std::string_view data) {
  // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // `"literal" + std::string&&`.
  std::string name = ".";
  name.append(path.filename().string()).append(".tmp.").append(unique_suffix());
  const fs::path temp = path.parent_path() / name;
  write_new_file(temp, data);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw os_error("cannot write " + path.string(), err);
  }
}

void append_record(const fs::path& path, std::string_view record) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw os_error("cannot open " + path.string(), errno);
  FdCloser closer(fd);
  int err = write_all(fd, record);
  if (err == 0 && closer.release_and_close() != 0) err = errno;
  if (err != 0) throw os_error("cannot append to " + path.string(), err);
}

void make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw os_error("cannot create " + dir.string(), ec.value());
}

std::string unique_suffix() {
  static std::atomic<unsigned long> counter{0};
  return std::to_string(::getpid()) + "." + std::to_string(counter++);
}

}  // namespace vesk
