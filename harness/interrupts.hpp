#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace harness {

/// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own while it lives:
/// they are blocked in the thread that creates it (and so in every thread
/// that thread starts afterwards) and taken with sigwait, so no work ever
/// runs in a signal handler. Create it before any other thread of the run.
class SignalWatch {
 public:
  /// Calls `on_signal(signal)` on the watch's thread for the first signal
  /// taken. `on_signal` is expected to end the process (see end_by_signal).
  explicit SignalWatch(std::function<void(int)> on_signal);
  /// Stops the watch and unblocks the signals in the creating thread.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch();

  std::function<void(int)> on_signal_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

/// From the watch's thread: lets a further SIGINT, SIGTERM or SIGHUP end the
/// process at once, by its default action.
void let_next_signal_end_process();

/// Ends the process by `signal` with its default action, so that whoever
/// started it sees the usual status (130 for SIGINT in a shell).
[[noreturn]] void end_by_signal(int signal);

}  // namespace harness
