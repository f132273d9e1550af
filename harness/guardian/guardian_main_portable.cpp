#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "harness/guardian/guardian.hpp"
#include "harness/guardian/guardian_posix.hpp"
#include "process/group.hpp"

namespace harness {

// The guardian is this process forked (guardian_start_portable.cpp), never
// this program started again: a call by its argument has no link.
int guardian_main() { return 2; }

// Plain POSIX cannot open a description of its own of a pipe it was handed:
// the note waits for room at most the end bound, and no more of it is
// written than a pipe takes in one piece.
ssize_t write_to_pipe_at_once(const std::string& note) {
  pollfd room{STDERR_FILENO, POLLOUT, 0};
  int ready = -1;
  while ((ready = ::poll(&room, 1, static_cast<int>(process::end_bound.count()))) < 0 &&
         errno == EINTR) {
  }
  if (ready <= 0 || (room.revents & POLLOUT) == 0) return -1;
  const std::size_t size = note.size() < PIPE_BUF ? note.size() : PIPE_BUF;
  return ::write(STDERR_FILENO, note.data(), size);
}

}  // namespace harness
