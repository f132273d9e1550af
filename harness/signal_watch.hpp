#pragma once

#include <signal.h>

#include <array>
#include <optional>
#include <string>
#include <thread>

#include "harness/stop_request.hpp"
#include "process/unique_fd.hpp"

namespace harness {

/// Takes SIGINT, SIGTERM, SIGHUP and SIGPIPE on a thread of its own while it
/// runs, except those this process was started with ignored (`nohup`, a
/// shell's background job, `trap '' PIPE`): they stay ignored. Each signal
/// taken becomes a request on the StopRequest it was given; no work ever runs
/// in a signal handler and the process is never ended from here, so the run
/// always ends its cases, removes their homes and writes its reports. The
/// taken signals are blocked in the thread that creates the watch (and so in
/// every thread started afterwards): a write into a closed pipe then fails
/// with EPIPE instead of ending the process. Create it before any other
/// thread of the run; it covers the run until `stop`.
class SignalWatch {
 public:
  /// Starts the watch, asking `stop` for each signal taken and failing it
  /// when the watch itself fails. Throws std::system_error when it cannot be
  /// set up (nothing is changed then).
  explicit SignalWatch(StopRequest& stop);
  /// Stops the watch (see `stop`) if nobody did.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  /// Whether `signal` was taken (not ignored when the watch began); a taken
  /// SIGPIPE means a closed stdout is to end the run as that signal would.
  bool takes(int signal) const;

  /// Stops the watch thread, then restores the actions and the signal mask
  /// of the creating thread as they were: a signal that arrived after the
  /// thread stopped takes its course then. Gives why a restoration failed.
  std::optional<std::string> stop();

 private:
  void watch();

  StopRequest& stop_request_;
  sigset_t taken_;
  sigset_t previous_mask_;
  std::array<struct sigaction, 4> previous_actions_;
  process::UniqueFd signals_;
  process::UniqueFd stop_;
  std::thread thread_;
};

/// Ends the process by `signal` with its default action, so that whoever
/// started it sees the usual status (130 for SIGINT in a shell, 141 for
/// SIGPIPE); exits with 128 + `signal` when that action does not end it.
[[noreturn]] void end_by_signal(int signal);

/// "SIGINT" for SIGINT, and so on.
std::string signal_name(int signal);

}  // namespace harness
