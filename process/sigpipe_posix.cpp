#include "process/sigpipe_posix.hpp"

#include <pthread.h>

namespace process {

namespace {

int pipe_signal_only(sigset_t& set) noexcept {
  if (::sigemptyset(&set) != 0 || ::sigaddset(&set, SIGPIPE) != 0) return errno;
  return 0;
}

}  // namespace

int hold_sigpipe(sigset_t& previous) noexcept {
  sigset_t pipe_signal;
  if (const int error = pipe_signal_only(pipe_signal); error != 0) return error;
  return ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
}

// sigpending shows the process's pending signals beside the thread's: one
// sent to the whole process stays pending only while every thread blocks
// it, and sigwait then takes one of the two at once either way. The write's
// own is aimed at this thread, so no other can take it first; and where
// none is pending, sigwait is never called, as it would wait for one.
int take_back_sigpipe() noexcept {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return errno;
  if (::sigismember(&pending, SIGPIPE) != 1) return 0;
  sigset_t pipe_signal;
  if (const int error = pipe_signal_only(pipe_signal); error != 0) return error;
  int taken = 0;
  return ::sigwait(&pipe_signal, &taken);
}

int release_sigpipe(const sigset_t& previous) noexcept {
  return ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace process
