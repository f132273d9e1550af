#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "harness/system/stopped_time.hpp"
#include "harness/system/wakeup.hpp"

namespace harness {

/// The causes a run is cut short by, numbered as the POSIX signals they are
/// (on Windows: stand for), so that the exit status is 128 + the number on
/// every system.
/// SIGHUP; Windows: the console was closed.
inline constexpr int stop_hangup = 1;
/// SIGINT; Windows: Ctrl+C.
inline constexpr int stop_interrupt = 2;
/// Windows: Ctrl+Break, the console's second interrupt key, as SIGQUIT is
/// the terminal's (POSIX runs never see it).
inline constexpr int stop_quit = 3;
/// SIGPIPE: standard output was closed by its reader.
inline constexpr int stop_broken_pipe = 13;
/// SIGTERM; Windows: the user logs off or the system shuts down.
inline constexpr int stop_terminate = 15;

/// A request to cut a run short, from any thread: a signal (SIGINT, SIGTERM,
/// SIGHUP, or SIGPIPE for a closed stdout) or an error that leaves the run
/// unable to go on. The first request wins; later ones change nothing, so a
/// second Ctrl+C never skips the first one's clean-up. Asking takes no lock
/// the run loop holds, so it is safe from a thread that is writing a report
/// line on the loop's behalf. A write waiting for its reader watches
/// `wake_fd` beside its own descriptor, so a request ends the wait. It also
/// carries the time the process was held stopped, which the signal watch
/// measures and the run's time limits leave out.
class StopRequest {
 public:
  /// Asks the run to stop because of `signal`.
  void request(int signal) noexcept {
    int none = 0;
    if (signal_.compare_exchange_strong(none, signal)) wakeup_.raise();
  }

  /// Asks the run to stop because of an error, said in `reason` ("the
  /// signal watch failed: ...").
  void fail(std::string reason) {
    std::lock_guard guard(lock_);
    int none = 0;
    if (signal_.compare_exchange_strong(none, failed)) {
      failure_ = std::move(reason);
      wakeup_.raise();
    }
  }

  /// Whether the run was asked to stop.
  bool requested() const noexcept { return signal_.load() != 0; }

  /// A descriptor readable once the run was asked to stop (-1 on Windows,
  /// where no write waits beside one).
  int wake_fd() const noexcept { return wakeup_.fd(); }

  /// The signal the run was stopped by, if a signal stopped it.
  std::optional<int> signal() const noexcept {
    const int value = signal_.load();
    if (value <= 0) return std::nullopt;
    return value;
  }

  /// The error the run was stopped by, if an error stopped it.
  std::optional<std::string> failure() const {
    std::lock_guard guard(lock_);
    if (signal_.load() != failed) return std::nullopt;
    return failure_;
  }

  /// The time the process was held stopped while the run went.
  StoppedTime& stopped_time() noexcept { return stopped_time_; }
  const StoppedTime& stopped_time() const noexcept { return stopped_time_; }

 private:
  static constexpr int failed = -1;

  std::atomic<int> signal_{0};
  mutable std::mutex lock_;
  std::string failure_;
  StoppedTime stopped_time_;
  Wakeup wakeup_;
};

}  // namespace harness
