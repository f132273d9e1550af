#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "harness/guardian/guardian.hpp"
#include "harness/guardian/guardian_watch.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

constexpr int link_socket = 3;

// Until the suite's end closes: a clean end or the suite's death.
void follow(GuardianWatch& watched) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = ::recv(link_socket, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    take_record(watched, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

std::string home_without_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

process::Claim claim_of(const GuardianWatch& watched) {
  process::Claim claim;
  claim.anywhere = true;
  for (const std::int64_t id : watched.groups) {
    claim.groups.push_back(static_cast<process::ProcessId>(id));
  }
  for (const auto& [path, variables] : watched.homes) {
    claim.directories.push_back(home_without_slash(path));
    for (const std::string& name : variables) {
      if (std::find(claim.variables.begin(), claim.variables.end(), name) ==
          claim.variables.end()) {
        claim.variables.push_back(name);
      }
    }
  }
  return claim;
}

// What the suite's death left, ended and removed; one line of trouble each.
std::string clear_up(const GuardianWatch& watched) {
  ClearedUp cleared;
  const process::Claim claim = claim_of(watched);
  process::EndReport report;
  if (!claim.groups.empty() || !claim.directories.empty()) {
    report = process::end_claimed(claim, process::end_bound);
  }
  cleared.processes = report.running.size();
  for (const process::EndedProcess& left : report.left) {
    cleared.trouble += "; process " + std::to_string(left.pid) + " (`" +
                       shown_in_note(left.name) + "`) could not be ended: " + left.trouble;
  }
  if (!report.unseen.empty()) {
    cleared.trouble += "; not every process could be looked at: " + report.unseen;
  }
  remove_what_is_left(watched, cleared);
  return cleared_up_note(cleared);
}

// stderr may be the same stalled pipe the report went to: a pipe is written
// through a description of the guardian's own, non-blocking, and what does
// not fit is dropped; nothing else waits for a reader.
void note_on_stderr(const std::string& note) {
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return;
  ssize_t written = -1;
  if (S_ISSOCK(status.st_mode)) {
    written = ::send(STDERR_FILENO, note.data(), note.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } else if (S_ISFIFO(status.st_mode)) {
    const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    written = ::write(fd, note.data(), note.size());
    ::close(fd);
  } else {
    written = ::write(STDERR_FILENO, note.data(), note.size());
  }
  // A note that could not go (a full pipe, a reader gone) is dropped: the
  // guardian's work is done either way, and nobody is left to tell.
  (void)written;
}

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
  GuardianWatch watched;
  follow(watched);
  if (watched.clean_end || !suite_ended(suite)) ::_exit(0);
  note_on_stderr(clear_up(watched));
  ::_exit(0);
}

}  // namespace harness
