#include "harness/system/wakeup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "process/errno_error.hpp"
#include "process/spawn_posix.hpp"

namespace harness {

namespace {

void make_non_blocking(int fd, int ends[2]) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) return;
  const int error = errno;
  ::close(ends[0]);
  ::close(ends[1]);
  process::throw_errno(error, "failed to prepare the stop request's pipe");
}

}  // namespace

Wakeup::Wakeup() {
  int ends[2];
  // No tool may hold it (the process layer makes it so), and raising it
  // twice must never wait.
  if (process::pipe_close_on_exec(ends) != 0) {
    process::throw_errno(errno, "failed to create the stop request's pipe");
  }
  make_non_blocking(ends[0], ends);
  make_non_blocking(ends[1], ends);
  read_end_ = ends[0];
  write_end_ = ends[1];
}

Wakeup::~Wakeup() {
  ::close(read_end_);
  ::close(write_end_);
}

void Wakeup::raise() noexcept {
  const char byte = 1;
  while (true) {
    if (::write(write_end_, &byte, 1) == 1) return;
    if (errno == EINTR) continue;
    // A full pipe is a raised latch already.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Only a closed descriptor fails otherwise; a write waiting on it would
    // never give up, so this is worth a halt.
    std::abort();
  }
}

}  // namespace harness
