#include "harness/system/write_all.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "process/sigpipe_posix.hpp"

namespace harness {

namespace {

// How a descriptor is written: a regular file never makes a write wait; a
// blocking pipe watched beside a wake descriptor is written only when poll
// says it takes more, and then no more than it is sure to take at once.
struct Manner {
  bool waits = false;
  bool small_pieces = false;
};

Manner manner_of(int fd, int wake_fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return {};
  const int flags = ::fcntl(fd, F_GETFL);
  const bool non_blocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  return {true, wake_fd >= 0 && !non_blocking};
}

// Waits until `fd` takes more (or reports its error, which the next write
// then returns). Returns 0, write_given_up once `wake_fd` is readable while
// `fd` takes nothing, or the errno of a failed poll.
int wait_writable(int fd, int wake_fd) {
  while (true) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wake_fd >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (fds[0].revents != 0) return 0;
    if (count == 2 && fds[1].revents != 0) return write_given_up;
  }
}

}  // namespace

int write_all(int fd, std::string_view data, int wake_fd) noexcept {
  const Manner manner = data.empty() ? Manner{} : manner_of(fd, wake_fd);
  while (!data.empty()) {
    if (manner.small_pieces) {
      if (const int result = wait_writable(fd, wake_fd); result != 0) return result;
    }
    const std::size_t size =
        manner.small_pieces ? std::min<std::size_t>(data.size(), PIPE_BUF) : data.size();
    const ssize_t written = ::write(fd, data.data(), size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && manner.waits) {
      // Non-blocking: the reader is slow, not gone.
      if (const int result = wait_writable(fd, wake_fd); result != 0) return result;
      continue;
    }
    if (written < 0) {
      const int error = errno;
      if (error == EPIPE) discard_pending_sigpipe();
      return error;
    }
    // A regular file or pipe never takes nothing of a non-empty write; a
    // device that does is full.
    if (written == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool waits_for_reader(int fd) noexcept {
  struct stat status {};
  return !(::fstat(fd, &status) == 0 && S_ISREG(status.st_mode));
}

void clear_write_error() noexcept { errno = 0; }

int write_error() noexcept { return errno != 0 ? errno : EIO; }

void discard_pending_sigpipe() noexcept {
  sigset_t blocked;
  if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return;
  // With SIGPIPE not blocked here, the write's signal has already taken its
  // course (ignored, or handled by whoever installed a handler).
  if (sigismember(&blocked, SIGPIPE) != 1) return;
  // Only an invalid signal set fails it, which a constant set never is.
  (void)process::take_back_sigpipe();
}

}  // namespace harness
