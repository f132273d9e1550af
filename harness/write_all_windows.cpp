#include "harness/write_all.hpp"

#include <io.h>

#include <algorithm>
#include <cerrno>

namespace harness {

// A pipe write cannot be waited for beside another handle here: the write
// blocks until it is done (see OutputWriter for what a stop then does).
int write_all(int fd, std::string_view data, int) noexcept {
  // _write takes an unsigned count; a chunk well below its limit.
  constexpr std::size_t chunk = std::size_t{1} << 30;
  while (!data.empty()) {
    const auto size = static_cast<unsigned>(std::min(data.size(), chunk));
    const int written = ::_write(fd, data.data(), size);
    if (written < 0) return errno;
    // A disk file or pipe never takes nothing of a non-empty write; a device
    // that does is full.
    if (written == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Windows has no SIGPIPE: a write into a closed pipe fails with EPIPE alone.
void discard_pending_sigpipe() noexcept {}

}  // namespace harness
