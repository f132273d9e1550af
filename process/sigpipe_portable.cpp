#include <sys/socket.h>

#include "process/sigpipe_posix.hpp"

namespace process {

// Plain POSIX has no send flag that spares the signal (macOS has a socket
// option instead): it is held and taken back as for a pipe's write.
ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size, int& failure) noexcept {
  return without_sigpipe([&] { return ::send(fd, data, size, MSG_DONTWAIT); }, failure);
}

}  // namespace process
