#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "harness/guardian/guardian.hpp"
#include "harness/guardian/guardian_posix.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

constexpr int link_socket = 3;

// The suite as a pidfd, opened while it waits for the guardian's first
// process (so the id is still its own); -1 where the kernel has none.
int hold_suite() {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0));
#else
  return -1;
#endif
}

// A link closed by a suite that lives on was given up on purpose (the
// guardian fell behind): its tools and homes are the live run's. A dying
// suite's descriptors close a moment before its end shows on the pidfd,
// hence the wait, which a living suite ends by the bound.
bool suite_ended(int suite) {
  if (suite < 0) return true;
  pollfd ended{suite, POLLIN, 0};
  while (true) {
    const int ready = ::poll(&ended, 1, static_cast<int>(process::end_bound.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready != 0;
  }
}

}  // namespace

// Through a description of the guardian's own, non-blocking: what does not
// fit is dropped.
ssize_t write_to_pipe_at_once(const std::string& note) {
  const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t written = ::write(fd, note.data(), note.size());
  ::close(fd);
  return written;
}

int guardian_main() {
  // Started by hand, with no link: nothing to guard.
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(link_socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
      type != SOCK_SEQPACKET) {
    return 2;
  }
  // A stderr with no reader is an error of the note, never the guardian's end.
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return 1;
  const int suite = hold_suite();
  // The first process exits at once, so that the guardian is nobody's
  // descendant; it is single-threaded, which makes the fork safe.
  const pid_t guardian = ::fork();
  if (guardian < 0) return 1;
  if (guardian > 0) ::_exit(0);
  guard(link_socket, [suite] { return suite_ended(suite); });
  ::_exit(0);
}

}  // namespace harness
