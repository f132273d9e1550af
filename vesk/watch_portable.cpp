#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "vesk/errors.hpp"
#include "vesk/watch.hpp"

namespace vesk {

namespace {

// Plain POSIX tells of no change in a directory: the waiter looks at
// everything again this often (as after lost notifications), which wakes a
// poll well within its 2 s for a message sent to it. The look skips
// deferred messages as it does when told of one.
constexpr int recheck_ms = 150;

}  // namespace

struct DirWatcher::State {
  int next = 0;
};

DirWatcher::DirWatcher() : state_(std::make_unique<State>()) {}

DirWatcher::~DirWatcher() = default;

// Nothing is held for a watch: every recheck covers every directory.
int DirWatcher::watch(const HomeDir&, WatchScope) { return state_->next++; }

void DirWatcher::unwatch(int) {}

WatchWait DirWatcher::wait(const std::vector<Fd>& process_ends, int timeout_ms) {
  std::vector<pollfd> fds;
  for (const Fd& end : process_ends) fds.push_back({end.get(), POLLIN, 0});
  const int limit = timeout_ms < 0 ? recheck_ms : std::min(recheck_ms, timeout_ms);
  int ready = -1;
  for (;;) {
    ready = ::poll(fds.data(), fds.size(), limit);
    if (ready >= 0) break;
    if (errno != EINTR) throw os_error("cannot wait for messages", last_system_error());
  }
  WatchWait result;
  if (ready > 0) {
    result.process_ended = true;
  } else if (limit == timeout_ms) {
    result.timed_out = true;
  } else {
    result.events.push_back({-1, "", false, true});
  }
  return result;
}

}  // namespace vesk
