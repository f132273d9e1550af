#pragma once

#include <string>
#include <string_view>

namespace harness {

/// What write_all gives when it gave up because the run was asked to stop
/// while the destination took nothing.
inline constexpr int write_given_up = -1;

/// Writes all of `data` to the descriptor `fd` (on Windows a C runtime
/// descriptor, in binary mode for a byte-exact report), again after a short
/// write or an interrupted one. Returns 0, the errno of the write that
/// failed (as `write_error` gives it), or `write_given_up`. A write into a
/// pipe with no reader fails with EPIPE, on Windows too; when the calling
/// thread has SIGPIPE blocked (as a run's threads do), the SIGPIPE that
/// write raised is taken back, so it never ends the process later. A file
/// over its size limit fails with EFBIG (the suite ignores SIGXFSZ).
///
/// POSIX: a descriptor in non-blocking mode (a parent may set it on a pipe
/// it shares) is waited for until it takes more, never failed and never
/// switched back. With `wake_fd` (StopRequest::wake_fd) not -1, a write that
/// waits for its reader watches it too and gives up once it is readable and
/// the destination still takes nothing: a pipe, FIFO, terminal or socket is
/// then written only when it can take more, at most PIPE_BUF bytes at a time.
/// Windows: a write blocks until it is done; `wake_fd` is not looked at.
int write_all(int fd, std::string_view data, int wake_fd = -1) noexcept;

/// Whether a write to the descriptor `fd` may wait for a reader (a pipe, a
/// FIFO, a terminal or console), not only for the disk as a regular file's.
bool waits_for_reader(int fd) noexcept;

/// What a failed write_all result means, for a message: the system's words
/// for an errno, or that the run stopped while the destination took nothing.
std::string write_failure_reason(int result);

/// Clears what `write_error` reads; called before a C runtime or stream
/// write whose failure is then read with it.
void clear_write_error() noexcept;

/// The error of the C runtime or stream write that just failed on the
/// calling thread: its errno, EIO when it set none. On Windows a pipe whose
/// reader has gone is EPIPE, as on POSIX, whichever of ERROR_NO_DATA (which
/// the C runtime calls EINVAL), ERROR_BROKEN_PIPE or
/// ERROR_PIPE_NOT_CONNECTED the system gave.
int write_error() noexcept;

/// Takes back a SIGPIPE pending for the calling thread while it is blocked
/// there, after a write failed with EPIPE; does nothing otherwise (and on
/// Windows, which has no SIGPIPE).
void discard_pending_sigpipe() noexcept;

}  // namespace harness
