#include <cerrno>

#include "harness/system/signal_watch_posix.hpp"

namespace harness {

// No descriptor tells of a signal: the watch looks at the pending ones on
// every wake, so one is taken within the watch's wake interval.
SignalSource::SignalSource(const sigset_t& read_set) : read_set_(read_set) {}

// A blocked signal that is pending is taken by sigwait at once; the watch's
// thread is the only one that waits for these.
int SignalSource::take() noexcept {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return -1;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (::sigismember(&read_set_, signal) != 1 || ::sigismember(&pending, signal) != 1) continue;
    sigset_t one;
    if (::sigemptyset(&one) != 0 || ::sigaddset(&one, signal) != 0) return -1;
    int got = 0;
    if (const int error = ::sigwait(&one, &got); error != 0) {
      errno = error;
      return -1;
    }
    return got;
  }
  return 0;
}

}  // namespace harness
