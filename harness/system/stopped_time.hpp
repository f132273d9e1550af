#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace harness {

/// How long the process was held stopped (SIGSTOP, or SIGTSTP from a
/// terminal) while a run went. The signal watch counts each stop when the
/// SIGCONT that ends it comes; the run leaves that time out of its case time
/// limits and of the time each case is reported to have taken, since no case
/// could go on meanwhile. Safe from any thread.
class StoppedTime {
 public:
  using Duration = std::chrono::steady_clock::duration;

  /// Whether a signal watch takes the continues now: only then does one
  /// waiting in the queue hold the looks below back.
  void set_watched(bool watched);

  /// Runs `take` under the lock `total` looks under and adds what it gives:
  /// the length of a stop that just ended, if it took one. The signal watch
  /// takes the continue off the signal queue in `take`, so that no look ever
  /// finds a continue neither waiting nor counted.
  void count(const std::function<std::optional<Duration>()>& take);

  /// The time counted so far; none while a continue waits to be counted
  /// (the caller looks again shortly).
  std::optional<Duration> total() const;

  /// The time counted so far, once a continue that came is counted: waits
  /// for it at most `patience`.
  Duration settled_total(Duration patience) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable counted_;
  Duration total_{};
  bool watched_ = false;
};

/// Whether a continue (SIGCONT) waits in this process's signal queue, which
/// only a running signal watch's blocking of it keeps there; never on
/// Windows, which has no stopped processes.
bool continue_pending();

}  // namespace harness
