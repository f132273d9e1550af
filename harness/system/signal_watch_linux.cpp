#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "harness/system/signal_watch_posix.hpp"
#include "process/errno_error.hpp"

namespace harness {

// Readable as soon as a signal of the set waits, so none waits for a wake.
SignalSource::SignalSource(const sigset_t& read_set) : read_set_(read_set) {
  fd_.reset(::signalfd(-1, &read_set_, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd_) process::throw_errno(errno, "failed to create the signal watch's signalfd");
}

int SignalSource::take() noexcept {
  signalfd_siginfo info{};
  const ssize_t got = ::read(fd_.get(), &info, sizeof info);
  if (got == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
  if (got < 0 && errno != EAGAIN) return -1;
  return 0;
}

}  // namespace harness
