/*
 * Carries out descriptor ownership and whole transfers with POSIX calls, turning errno into
 * std::error_code. Reads, writes, flushes and the lock are repeated after EINTR; the transfer
 * loops also sleep in poll when a non-blocking descriptor is empty or full, then try the call
 * again. read_chunks starts at the current file position, so rewind_file comes first when content
 * is to be read again.
 */
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/fd_io.hpp"

namespace vesk {

namespace {

// Another program may have left a shared descriptor non-blocking; its
// EAGAIN means "not yet", so the tool waits for the descriptor instead of
// failing or spinning.
std::error_code wait_until_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  for (;;) {
    // The timeout of -1 waits without limit. Error and hang-up states also end the wait with
    // success; the caller's next read or write then meets them.
    if (::poll(&entry, 1, -1) >= 0) return {};
    if (errno != EINTR) return last_system_error();
  }
}

bool is_would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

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

std::error_code Fd::close_now() {
  if (fd_ < 0) return {};
  // release() empties fd_ before the close, so the destructor cannot close the same number later,
  // when another open may have reused it.
  return ::close(release()) == 0 ? std::error_code() : last_system_error();
}

std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (!is_would_block(err)) return system_error_code(err);
      if (auto failed = wait_until_ready(fd, POLLOUT)) return failed;
      continue;
    }
    // A short write leaves the rest for the next round: of 10 bytes with 4 taken, 6 remain.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code read_chunks(int fd, const std::function<void(std::string_view chunk)>& each_chunk) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (!is_would_block(err)) return system_error_code(err);
      if (auto failed = wait_until_ready(fd, POLLIN)) return failed;
      continue;
    }
    if (n == 0) return {};
    // The view points into buf, which the next read overwrites, so the callback must copy what it
    // keeps.
    each_chunk(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::error_code sync_data(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return last_system_error();
  }
  return {};
}

std::error_code sync_all(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_system_error();
  }
  return {};
}

std::error_code lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return last_system_error();
  }
  return {};
}

Result<FileStatus> file_status(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_system_error();
  return FileStatus{
      S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size),
      FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
      static_cast<std::uint64_t>(st.st_nlink)};
}

bool read_byte_at(int fd, std::uint64_t offset, char& byte) {
  // pread leaves the file position alone. At or past the end it returns 0, which gives false.
  return ::pread(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
}

std::error_code truncate_to(int fd, std::uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return last_system_error();
  return {};
}

std::error_code rewind_file(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return last_system_error();
  return {};
}

// O_APPEND puts every write at the end already.
std::error_code position_at_end(int) { return {}; }

NativeHandle standard_handle(StandardStream stream) {
  switch (stream) {
    case StandardStream::input:
      return STDIN_FILENO;
    case StandardStream::output:
      return STDOUT_FILENO;
    case StandardStream::error:
      return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

}  // namespace vesk
