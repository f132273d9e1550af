/*
 * Implements the directory watcher on inotify: one descriptor, opened by the constructor and
 * closed by the destructor, carries every watch. Adding a directory returns the kernel's watch
 * number, which comes back in that directory's events. A wait polls this descriptor beside the
 * process descriptors, then reads a batch of queued records and translates each into a WatchEvent.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "vesk/errors.hpp"
#include "vesk/watch.hpp"

namespace vesk {

namespace {

// What to add to an inotify error so that the limit that was hit is named:
// these limits are per user, so other programs' watches count against them.
std::string inotify_limit_hint(int err, bool adding_watch) {
  if (!adding_watch && err == EMFILE) {
    return " (the per-user limit of inotify instances, fs.inotify.max_user_instances, or the "
           "limit of open files is reached)";
  }
  // From inotify_add_watch, ENOSPC means the watch limit, not a full disk.
  if (adding_watch && err == ENOSPC) {
    return " (the per-user limit of inotify watches, fs.inotify.max_user_watches, is reached)";
  }
  return "";
}

uint32_t mask_of(WatchScope scope) {
  switch (scope) {
    case WatchScope::any_entry:
      return IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;
    case WatchScope::names_made:
      return IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;
  }
  return IN_DELETE_SELF | IN_MOVE_SELF;
}

WatchEvent event_of(const inotify_event& event) {
  WatchEvent seen;
  seen.watch = event.wd;
  seen.overflow = (event.mask & IN_Q_OVERFLOW) != 0;
  // IN_IGNORED also follows unwatch(), so a self event may carry a watch number the caller has
  // already given up.
  seen.self = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
  if (event.len > 0) seen.name = event.name;
  return seen;
}

}  // namespace

struct DirWatcher::State {
  int fd = -1;
};

DirWatcher::DirWatcher() : state_(std::make_unique<State>()) {
  state_->fd = inotify_init1(IN_CLOEXEC);
  if (state_->fd < 0) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    throw ToolError(os_error("cannot start inotify", system_error_code(err)).what() +
                        inotify_limit_hint(err, false),
                    exit_failure);
  }
}

DirWatcher::~DirWatcher() { ::close(state_->fd); }

// The watch is on the directory already opened as `dir`, through its
// descriptor, so it is on what was opened without following links.
int DirWatcher::watch(const HomeDir& dir, WatchScope scope) {
  const uint32_t mask = mask_of(scope);
  const std::string by_fd = "/proc/self/fd/" + std::to_string(dir.fd());
  // The /proc entry is itself a link and has to be followed, so IN_DONT_FOLLOW is left out here.
  int wd = inotify_add_watch(state_->fd, by_fd.c_str(), mask | IN_ONLYDIR);
  if (wd < 0 && errno == ENOENT) {
    // No /proc: the path, with its last component not followed.
    wd = inotify_add_watch(state_->fd, dir.place().full().c_str(),
                           mask | IN_ONLYDIR | IN_DONT_FOLLOW);
  }
  if (wd < 0) {
    const int err = errno;
    throw ToolError(os_error("cannot watch " + dir.place().shown(), system_error_code(err)).what() +
                        inotify_limit_hint(err, true),
                    exit_failure);
  }
  return wd;
}

void DirWatcher::unwatch(int watch) {
  if (watch >= 0) ::inotify_rm_watch(state_->fd, watch);
}

WatchWait DirWatcher::wait(const std::vector<Fd>& process_ends, int timeout_ms) {
  std::vector<pollfd> fds{{state_->fd, POLLIN, 0}};
  for (const Fd& end : process_ends) fds.push_back({end.get(), POLLIN, 0});
  int ready = -1;
  for (;;) {
    ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready >= 0) break;
    if (errno != EINTR) throw os_error("cannot wait for messages", last_system_error());
  }
  WatchWait result;
  if (ready == 0) {
    result.timed_out = true;
    return result;
  }
  // When both are ready, directory changes win; an ended process stays readable and is reported by
  // a later wait that still includes it.
  if ((fds[0].revents & POLLIN) == 0) {
    result.process_ended = true;
    return result;
  }
  // Holds at least 64 records with the longest names; read fails with EINVAL if even the next
  // record does not fit.
  alignas(inotify_event) char buf[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  ssize_t n = -1;
  do {
    n = ::read(state_->fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw os_error("cannot wait for messages", last_system_error());
  for (char* p = buf; p < buf + n;) {
    auto* event = reinterpret_cast<inotify_event*>(p);
    // Records vary in size: len counts the name with its null padding, so a 16-byte header with
    // len 16 moves p by 32.
    p += sizeof(inotify_event) + event->len;
    result.events.push_back(event_of(*event));
  }
  return result;
}

}  // namespace vesk
