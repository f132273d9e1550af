/*
 * Closes an owned descriptor once, at destruction, reassignment or request.
 */
#include "vesk/fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace vesk {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Fd::close_now() {
  if (fd_ < 0) return 0;
  // Released first, so the destructor does not close it again, even after a failure.
  const int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

}  // namespace vesk
