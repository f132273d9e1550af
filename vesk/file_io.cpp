#include "vesk/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "vesk/tool_error.hpp"

namespace vesk {

namespace {

ToolError too_large(const std::string& what, std::size_t limit) {
  return ToolError("error: " + what + " is larger than the limit of " + std::to_string(limit) +
                       " bytes",
                   exit_failure);
}

// Reads until the end, or until `each_chunk` says stop. EAGAIN cannot come
// from a regular file or a blocking stdin; it is treated as an error rather
// than spun on.
template <typename EachChunk>
void read_chunks(int fd, const std::string& what, EachChunk each_chunk) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error("cannot read " + what, errno);
    }
    if (n == 0) return;
    each_chunk(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::string read_fd_to_end(int fd, std::size_t limit, const std::string& what) {
  std::string data;
  read_chunks(fd, what, [&](std::string_view chunk) {
    if (data.size() + chunk.size() > limit) throw too_large(what, limit);
    data.append(chunk);
  });
  return data;
}

// The regular file `place` opened for reading; none when it does not exist.
Fd open_for_reading(const HomePath& place) {
  auto dir = HomeDir::open(place.parent());
  if (!dir) return Fd();
  int err = 0;
  Fd fd = dir->open_file(place.name(), O_RDONLY, 0, err);
  if (!fd && err != ENOENT) {
    throw ToolError("error: cannot read " + place.full().string() + ": " +
                        describe_home_error(err),
                    exit_failure);
  }
  return fd;
}

}  // namespace

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::optional<std::string> read_file(const HomePath& place, std::size_t limit) {
  Fd fd = open_for_reading(place);
  if (!fd) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) > limit) {
    throw too_large(place.full().string(), limit);
  }
  return read_fd_to_end(fd.get(), limit, place.full().string());
}

bool read_lines(const HomePath& place, std::size_t max_line,
                const std::function<void(std::string_view line, bool overlong)>& each) {
  Fd fd = open_for_reading(place);
  if (!fd) return false;
  std::string line;
  bool overlong = false;
  read_chunks(fd.get(), place.full().string(), [&](std::string_view chunk) {
    while (!chunk.empty()) {
      const auto eol = chunk.find('\n');
      const std::string_view part = chunk.substr(0, eol);
      if (!overlong && line.size() + part.size() > max_line) {
        overlong = true;
        line.clear();
        line.shrink_to_fit();
      }
      if (!overlong) line.append(part);
      if (eol == std::string_view::npos) return;
      each(line, overlong);
      line.clear();
      overlong = false;
      chunk.remove_prefix(eol + 1);
    }
  });
  if (!line.empty() || overlong) each(line, overlong);
  return true;
}

std::string read_stdin(std::size_t limit) {
  return read_fd_to_end(STDIN_FILENO, limit, "the message on standard input");
}

void write_new_file(const HomeDir& dir, const std::string& name, std::string_view data) {
  const std::string shown = (dir.place() / name).full().string();
  int err = 0;
  Fd fd = dir.open_file(name, O_WRONLY | O_CREAT | O_EXCL, 0644, err);
  if (!fd) throw ToolError("error: cannot create " + shown + ": " + describe_home_error(err),
                           exit_failure);
  err = write_all(fd.get(), data);
  if (err == 0) err = fd.close_now();
  if (err != 0) {
    dir.remove(name);
    throw os_error("cannot write " + shown, err);
  }
}

void write_file_atomic(const HomePath& place, std::string_view data) {
  auto dir = HomeDir::open(place.parent());
  if (!dir) throw os_error("cannot write " + place.full().string(), ENOENT);
  remove_stale_temporaries(*dir);
  // Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // `"literal" + std::string&&`.
  std::string temp = ".";
  temp.append(place.name()).append(".tmp.").append(unique_suffix());
  write_new_file(*dir, temp, data);
  if (int err = dir->rename(temp, place.name()); err != 0) {
    dir->remove(temp);
    throw os_error("cannot write " + place.full().string(), err);
  }
}

void append_record(const HomePath& place, std::string_view record) {
  auto dir = HomeDir::open(place.parent());
  if (!dir) throw os_error("cannot append to " + place.full().string(), ENOENT);
  int err = 0;
  // A FIFO without a reader fails here with ENXIO; with one it is refused
  // by the regular-file check. Either way nothing waits on it.
  Fd fd = dir->open_file(place.name(), O_WRONLY | O_CREAT | O_APPEND, 0644, err);
  if (!fd) {
    throw ToolError("error: cannot append to " + place.full().string() + ": " +
                        describe_home_error(err),
                    exit_failure);
  }
  err = write_all(fd.get(), record);
  if (err == 0) err = fd.close_now();
  if (err != 0) throw os_error("cannot append to " + place.full().string(), err);
}

bool is_temporary_name(std::string_view name) {
  return name.starts_with('.') &&
         (name.ends_with(".tmp") || name.find(".tmp.") != std::string_view::npos);
}

void remove_stale_temporaries(const HomeDir& dir) {
  const std::time_t now = std::time(nullptr);
  for (const DirEntry& entry : dir.entries()) {
    if (entry.kind != EntryKind::regular || !is_temporary_name(entry.name)) continue;
    struct stat st{};
    if (::fstatat(dir.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Another writer may remove it at the same moment; that is fine.
    if (now - st.st_mtime > stale_temporary_age_s) dir.remove(entry.name);
  }
}

std::string unique_suffix() {
  static std::atomic<unsigned long> counter{0};
  return std::to_string(::getpid()) + "." + std::to_string(counter++);
}

}  // namespace vesk
