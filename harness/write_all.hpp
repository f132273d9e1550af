#pragma once

#include <string_view>

namespace harness {

/// Writes all of `data` to the descriptor `fd` (on Windows a C runtime
/// descriptor, in binary mode for a byte-exact report), again after a short write or an interrupted
/// one. Returns 0, or the errno of the write that failed. A write into a pipe
/// with no reader fails with EPIPE; when the calling thread has SIGPIPE
/// blocked (as a run's threads do), the SIGPIPE that write raised is taken
/// back, so it never ends the process later.
int write_all(int fd, std::string_view data) noexcept;

/// Takes back a SIGPIPE pending for the calling thread while it is blocked
/// there, after a write failed with EPIPE; does nothing otherwise (and on
/// Windows, which has no SIGPIPE).
void discard_pending_sigpipe() noexcept;

}  // namespace harness
