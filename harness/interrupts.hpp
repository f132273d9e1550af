#pragma once

#include <signal.h>

#include <array>
#include <functional>
#include <thread>

#include "process/unique_fd.hpp"

namespace harness {

/// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own while it lives,
/// except those this process was started with ignored (`nohup`, a shell's
/// background job): they stay ignored. The taken ones are blocked in the
/// thread that creates it (and so in every thread that thread starts
/// afterwards) and read from a signalfd, so no work ever runs in a signal
/// handler. Create it before any other thread of the run.
class SignalWatch {
 public:
  /// Calls `on_signal(signal)` on the watch's thread for the first signal
  /// taken. `on_signal` is expected to end the process (see end_by_signal).
  /// Throws std::system_error when the watch cannot be set up.
  explicit SignalWatch(std::function<void(int)> on_signal);
  /// Stops the watch without taking a signal, then restores the signal mask
  /// and the actions of the three signals as they were when it was created:
  /// a signal that arrived meanwhile is still pending and takes its course.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch();

  std::function<void(int)> on_signal_;
  sigset_t previous_mask_;
  std::array<struct sigaction, 3> previous_actions_;
  process::UniqueFd signals_;
  process::UniqueFd stop_;
  std::thread thread_;
};

/// From the watch's thread: lets a further SIGINT, SIGTERM or SIGHUP end the
/// process at once, by its default action; an ignored one stays ignored.
void let_next_signal_end_process();

/// Ends the process by `signal` with its default action, so that whoever
/// started it sees the usual status (130 for SIGINT in a shell).
[[noreturn]] void end_by_signal(int signal);

}  // namespace harness
