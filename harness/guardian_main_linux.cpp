#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "harness/guardian.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

constexpr int link_socket = 3;

// What the run is answerable for now, as its records left it.
struct Watched {
  std::set<process::ProcessId> groups;
  std::map<std::string, std::vector<std::string>> homes;  // path: its variables
  std::set<std::string> files;
  bool keep_homes = false;
  bool clean_end = false;
};

std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto end = text.find('\0');
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

process::ProcessId number(std::string_view text) {
  try {
    return static_cast<process::ProcessId>(std::stoll(std::string(text)));
  } catch (const std::exception&) {
    return -1;
  }
}

void take(Watched& watched, std::string_view message) {
  if (message.empty()) return;
  const auto kind = static_cast<GuardianRecord>(message.front());
  const std::string_view text = message.substr(1);
  switch (kind) {
    case GuardianRecord::group:
      if (const auto id = number(text); id > 0) watched.groups.insert(id);
      return;
    case GuardianRecord::group_reaped:
      watched.groups.erase(number(text));
      return;
    case GuardianRecord::home: {
      std::vector<std::string> parts = split_at_nul(text);
      if (parts.empty() || parts.front().empty()) return;
      std::string path = std::move(parts.front());
      parts.erase(parts.begin());
      watched.homes[std::move(path)] = std::move(parts);
      return;
    }
    case GuardianRecord::home_settled:
      watched.homes.erase(std::string(text));
      return;
    case GuardianRecord::file:
      watched.files.insert(std::string(text));
      return;
    case GuardianRecord::file_settled:
      watched.files.erase(std::string(text));
      return;
    case GuardianRecord::keep_homes:
      watched.keep_homes = true;
      return;
    case GuardianRecord::clean_end:
      watched.clean_end = true;
      return;
  }
}

// Until the suite's end closes: a clean end or the suite's death.
void follow(Watched& watched) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = ::recv(link_socket, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    take(watched, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

std::string home_without_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

process::Claim claim_of(const Watched& watched) {
  process::Claim claim;
  claim.anywhere = true;
  claim.groups.assign(watched.groups.begin(), watched.groups.end());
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

// A path in the note stays on its line: a control byte is written as an escape.
std::string shown(std::string_view path) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char byte : path) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\n') {
      text += "\\n";
    } else if (code < 0x20 || code == 0x7f) {
      text += "\\x";
      text += digits[code >> 4];
      text += digits[code & 15];
    } else {
      text += byte;
    }
  }
  return text;
}

std::string count_of(std::size_t number, std::string_view one, std::string_view many) {
  return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

// What the suite's death left, ended and removed; one line of trouble each.
std::string clear_up(const Watched& watched) {
  std::string trouble;
  const process::Claim claim = claim_of(watched);
  process::EndReport report;
  if (!claim.groups.empty() || !claim.directories.empty()) {
    report = process::end_claimed(claim, process::end_bound);
  }
  for (const process::EndedProcess& left : report.left) {
    trouble += "; process " + std::to_string(left.pid) + " (`" + shown(left.name) +
               "`) could not be ended: " + left.trouble;
  }
  if (!report.unseen.empty()) trouble += "; not every process could be looked at: " + report.unseen;
  std::size_t removed = 0;
  std::string kept;
  for (const auto& [path, variables] : watched.homes) {
    if (watched.keep_homes) {
      kept += (kept.empty() ? "" : ", ") + shown(path);
      continue;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
      trouble += "; " + shown(path) + " could not be removed: " + error.message();
    } else {
      ++removed;
    }
  }
  std::size_t files = 0;
  for (const std::string& path : watched.files) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
      ++files;
    } else {
      trouble += "; " + shown(path) + " could not be removed: " + std::strerror(errno);
    }
  }
  std::string note = "warning: the suite ended before its run did; its guardian ended " +
                     count_of(report.running.size(), "process", "processes") + ", removed " +
                     count_of(removed, "home", "homes") + " and " +
                     count_of(files, "temporary report file", "temporary report files");
  if (!kept.empty()) note += "; homes kept: " + kept;
  return note + trouble + "\n";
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
  Watched watched;
  follow(watched);
  if (watched.clean_end || !suite_ended(suite)) ::_exit(0);
  note_on_stderr(clear_up(watched));
  ::_exit(0);
}

}  // namespace harness
