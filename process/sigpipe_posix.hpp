#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace process {

// A write into a pipe or socket whose reader has gone raises SIGPIPE, whose
// default ends the whole process. These keep that signal to the write that
// raised it: the write comes back as EPIPE, and the process's dispositions
// are never touched. The same on every POSIX system (sigpipe_posix.cpp), but
// for a socket's send, which Linux spares the signal itself
// (sigpipe_linux.cpp, sigpipe_portable.cpp).

/// Blocks SIGPIPE on the calling thread; `previous` is its mask before.
/// 0 or the error.
int hold_sigpipe(sigset_t& previous) noexcept;

/// Takes back the SIGPIPE a write that failed with EPIPE raised while the
/// calling thread had SIGPIPE blocked: it is pending for this thread alone
/// (a system that discards a signal ignored at once left none). 0 or the
/// error.
int take_back_sigpipe() noexcept;

/// Restores the mask hold_sigpipe saved. 0 or the error.
int release_sigpipe(const sigset_t& previous) noexcept;

/// Calls `write` (a write(2) or send(2) into a pipe or socket) with SIGPIPE
/// held, and takes back the SIGPIPE it raised. Gives the write's answer with
/// its errno; `failure` is the error of the signal calls, 0 when none
/// failed (when holding failed, the write is not made and -1 is given).
template <typename Write>
ssize_t without_sigpipe(Write&& write, int& failure) {
  sigset_t previous;
  failure = hold_sigpipe(previous);
  if (failure != 0) return -1;
  const ssize_t result = write();
  const int error = errno;
  if (result < 0 && error == EPIPE) failure = take_back_sigpipe();
  // The mask goes back whatever failed: it is the thread's own.
  if (const int restore_error = release_sigpipe(previous); failure == 0) failure = restore_error;
  errno = error;
  return result;
}

/// send(2) of `size` bytes at `data` on the socket `fd`, without waiting
/// for room (MSG_DONTWAIT) and without a SIGPIPE: a peer that has gone is
/// EPIPE. Gives send's answer with its errno; `failure` as without_sigpipe
/// gives it (always 0 on Linux, whose send takes MSG_NOSIGNAL).
ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size, int& failure) noexcept;

}  // namespace process
