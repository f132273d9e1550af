#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "harness/guardian/guardian_link.hpp"
#include "harness/guardian/guardian_posix.hpp"
#include "harness/guardian/guardian_watch.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

bool link_is_stream(int link) {
  int type = 0;
  socklen_t size = sizeof type;
  return ::getsockopt(link, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// Until the suite's end closes: a clean end or the suite's death. A
// SOCK_SEQPACKET link gives one message a read; a stream gives bytes, its
// messages framed (guardian_link.hpp), as many or as few as have come.
void follow(int link, GuardianWatch& watched) {
  const bool stream = link_is_stream(link);
  std::vector<char> buffer(1 << 16);
  std::string bytes;
  while (true) {
    const ssize_t got = ::recv(link, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    const std::string_view arrived(buffer.data(), static_cast<std::size_t>(got));
    if (!stream) {
      take_record(watched, arrived);
      continue;
    }
    bytes.append(arrived);
    for (const std::string& message : take_framed(bytes)) take_record(watched, message);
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
// without waiting for a reader (write_to_pipe_at_once); nothing else waits
// for one.
void note_on_stderr(const std::string& note) {
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return;
  ssize_t written = -1;
  if (S_ISSOCK(status.st_mode)) {
    // The guardian ignores SIGPIPE: a reader gone is the send's error.
    written = ::send(STDERR_FILENO, note.data(), note.size(), MSG_DONTWAIT);
  } else if (S_ISFIFO(status.st_mode)) {
    written = write_to_pipe_at_once(note);
  } else {
    written = ::write(STDERR_FILENO, note.data(), note.size());
  }
  // A note that could not go (a full pipe, a reader gone) is dropped: the
  // guardian's work is done either way, and nobody is left to tell.
  (void)written;
}

}  // namespace

void guard(int link, const std::function<bool()>& suite_ended) {
  GuardianWatch watched;
  follow(link, watched);
  if (watched.clean_end || !suite_ended()) return;
  note_on_stderr(clear_up(watched));
}

}  // namespace harness
