#include <sys/socket.h>

#include "process/sigpipe_posix.hpp"

namespace process {

// MSG_NOSIGNAL spares the signal at the source, with no mask to change.
ssize_t send_without_sigpipe(int fd, const void* data, std::size_t size, int& failure) noexcept {
  failure = 0;
  return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace process
