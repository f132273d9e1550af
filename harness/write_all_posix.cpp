#include "harness/write_all.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace harness {

int write_all(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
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

void discard_pending_sigpipe() noexcept {
  sigset_t blocked;
  if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return;
  // With SIGPIPE not blocked here, the write's signal has already taken its
  // course (ignored, or handled by whoever installed a handler).
  if (sigismember(&blocked, SIGPIPE) != 1) return;
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const timespec no_wait{0, 0};
  while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
  }
}

}  // namespace harness
