#pragma once

// Watching directories of the home for changes, and waiting for a change or
// for the end of any of some processes: inotify and poll(2) on Linux, a
// directory change notification (ReadDirectoryChangesW) and
// WaitForMultipleObjects on Windows, and on other POSIX systems a look at
// everything again every 150 ms (watch_portable.cpp).

#include <memory>
#include <string>
#include <vector>

#include "vesk/fd_io.hpp"
#include "vesk/home.hpp"

namespace vesk {

/// Which changes of a watched directory are reported.
enum class WatchScope {
  any_entry,  ///< entries made, removed or renamed in or out; the directory itself gone
  names_made,  ///< names made in it (renamed in, linked or created); the directory itself gone
};

/// One change seen in a watched directory.
struct WatchEvent {
  int watch = -1;         ///< the watch it came from
  std::string name;       ///< the entry's name (empty for the directory itself)
  bool self = false;      ///< the directory itself was removed or moved, or its watch ended
  bool overflow = false;  ///< changes may have been lost: everything is to be looked at again
};

/// What a wait ended with.
struct WatchWait {
  bool timed_out = false;          ///< the time given passed with nothing seen
  bool process_ended = false;      ///< one of the processes waited for ended
  std::vector<WatchEvent> events;  ///< the changes seen, in order
};

/// Watches directories and waits for their changes. A system whose
/// notifications can be missed (Windows drops them while a buffer is full,
/// and a removed directory's watch may end without a word) also reports an
/// overflow at least once a second while waiting (a system that tells of no
/// change, every 150 ms), so that a change is never noticed later than that.
class DirWatcher {
 public:
  /// Starts watching nothing. Throws `ToolError` when the system refuses.
  DirWatcher();
  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  /// Watches the open directory `dir` for the changes of `scope`; returns
  /// the watch. Throws `ToolError` (naming a system limit that was hit).
  int watch(const HomeDir& dir, WatchScope scope);
  /// Gives up `watch` (-1: none). The system may have ended it already.
  void unwatch(int watch);
  /// Waits until a change is seen, one of `process_ends` (from
  /// `watch_process_end`) ends, or `timeout_ms` passes (-1: no limit).
  /// Throws `ToolError` when waiting fails.
  WatchWait wait(const std::vector<Fd>& process_ends, int timeout_ms);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesk
