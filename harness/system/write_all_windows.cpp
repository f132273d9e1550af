#include "harness/system/write_all.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace harness {

// A pipe write cannot be waited for beside another handle here: the write
// blocks until it is done (see OutputWriter for what a stop then does).
int write_all(int fd, std::string_view data, int) noexcept {
  // _write takes an unsigned count; a chunk well below its limit.
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (!data.empty()) {
    const auto size = static_cast<unsigned>(std::min(data.size(), chunk));
    clear_write_error();
    const int written = ::_write(fd, data.data(), size);
    if (written < 0) return write_error();
    // A disk file or pipe never takes nothing of a non-empty write; a device
    // that does is full.
    if (written == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool waits_for_reader(int fd) noexcept {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK;
}

void clear_write_error() noexcept {
  errno = 0;
  _doserrno = 0;
}

// The C runtime keeps the system's error of a failed write beside errno. A
// pipe whose reader closed it fails with ERROR_NO_DATA, which it calls
// EINVAL as it does a bad argument, or ERROR_BROKEN_PIPE; one with no
// process at its other end (a named pipe's server gone, and under wine a
// POSIX pipe whose reader closed it) with ERROR_PIPE_NOT_CONNECTED.
int write_error() noexcept {
  const unsigned long system_error = _doserrno;
  if (system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE ||
      system_error == ERROR_PIPE_NOT_CONNECTED) {
    return EPIPE;
  }
  return errno != 0 ? errno : EIO;
}

// Windows has no SIGPIPE: a write into a closed pipe fails with EPIPE alone.
void discard_pending_sigpipe() noexcept {}

}  // namespace harness
