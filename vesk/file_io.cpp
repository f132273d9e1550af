#include "vesk/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "vesk/console.hpp"

namespace vesk {

namespace {

ToolError too_large(const std::string& what, std::size_t limit) {
  return ToolError("error: " + what + " is larger than the limit of " + std::to_string(limit) +
                       " bytes",
                   exit_failure);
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

// Appenders take turns, so the size seen before a write is the file's own
// and a record cut short can be taken back without touching another's.
int lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// A writer killed in the middle of a record leaves a line without its end;
// the next record then starts on a line of its own instead of merging.
bool ends_mid_line(int fd, off_t size) {
  char last = '\n';
  return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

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

void write_new_file(const HomeDir& dir, const std::string& name, std::string_view data) {
  const std::string shown = (dir.place() / name).full().string();
  int err = 0;
  Fd fd = dir.open_file(name, O_WRONLY | O_CREAT | O_EXCL, 0600, err);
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
  const std::string shown = place.full().string();
  auto dir = HomeDir::open(place.parent());
  if (!dir) throw os_error("cannot append to " + shown, ENOENT);
  int err = 0;
  // A FIFO without a reader fails here with ENXIO; with one it is refused
  // by the regular-file check. Either way nothing waits on it.
  Fd fd = dir->open_file(place.name(), O_RDWR | O_CREAT | O_APPEND, 0600, err);
  if (!fd) {
    throw ToolError("error: cannot append to " + shown + ": " + describe_home_error(err),
                    exit_failure);
  }
  if (err = lock_exclusive(fd.get()); err != 0) throw os_error("cannot lock " + shown, err);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) throw os_error("cannot append to " + shown, errno);
  std::string whole = ends_mid_line(fd.get(), st.st_size) ? "\n" : "";
  whole.append(record);
  err = write_all(fd.get(), whole);
  if (err != 0) {
    // A full disk or a file size limit can stop a write part-way; the
    // file goes back to what it was, so no torn record is left to merge
    // with the next one.
    [[maybe_unused]] const int ignored = ::ftruncate(fd.get(), st.st_size);
    throw os_error("cannot append to " + shown, err);
  }
  if (err = fd.close_now(); err != 0) throw os_error("cannot append to " + shown, err);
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
