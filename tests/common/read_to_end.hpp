#pragma once

// POSIX only: reading a descriptor the test holds.

#include <unistd.h>

#include <cerrno>
#include <string>

namespace test_common {

/// Everything read from `fd` until its last writer closes it (or a read
/// fails for a reason other than EINTR); `fd` stays open.
inline std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace test_common
