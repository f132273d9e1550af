#pragma once

#include <memory>
#include <optional>
#include <string>

#include "harness/system/stop_request.hpp"
#include "process/thread_start.hpp"

namespace harness {

/// Takes the system's requests to end the process while it runs and turns
/// each into a request on the StopRequest it was given; no work ever runs in
/// a handler and the process is never ended from here, so the run always ends
/// its cases, removes their homes and writes its reports. Create it before
/// any other thread of the run; it covers the run until `stop`.
///
/// POSIX: SIGINT, SIGTERM, SIGHUP and SIGPIPE, on a thread of its own, except
/// those this process was started with ignored (`nohup`, a shell's background
/// job, `trap '' PIPE`): they stay ignored. The taken signals are blocked in
/// the thread that creates the watch (and so in every thread started
/// afterwards): a write into a closed pipe then fails with EPIPE instead of
/// ending the process. SIGCONT is taken too: the time the process was held
/// stopped before it is added to the request's stopped time.
///
/// Windows: a console control handler, on the console's own thread (so
/// `threads` starts none); a Windows process is never held stopped. Ctrl+C is asked for as stop_interrupt,
/// Ctrl+Break as stop_quit, the console's closing as stop_hangup, a logoff or
/// shutdown as stop_terminate. The system ends the process once the handler
/// returns from the last three, so for those the handler holds the system's
/// thread (and the console's lock, which SetConsoleCtrlHandler takes) until
/// the process exits with the run's own status; `stop` then leaves the
/// handler in place, finding no run, and the process is to end at once. A
/// process started with Ctrl+C ignored is never told of it. A closed stdout
/// always ends the run (there is no SIGPIPE to ignore). One watch at a time
/// per process, and none after a handler held the process.
class SignalWatch {
 public:
  /// Starts the watch on a thread `threads` starts, asking `stop` for each
  /// request taken and failing it when the watch itself fails. Throws
  /// std::system_error (process::ThreadStartError when the thread cannot
  /// start) when it cannot be set up; nothing is changed then.
  SignalWatch(StopRequest& stop, const process::ThreadStarter& threads);
  /// Stops the watch (see `stop`) if nobody did.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  /// Whether the cause `signal` (stop_interrupt, ...) is taken (on POSIX: not
  /// ignored when the watch began); a taken stop_broken_pipe means a closed
  /// stdout is to end the run as SIGPIPE would.
  bool takes(int signal) const;

  /// Stops taking requests and gives back what the watch changed: on POSIX
  /// the actions and the signal mask of the creating thread (a signal that
  /// arrived after the watch thread stopped takes its course then), on
  /// Windows the handler, unless a handler holds the process (it stays then;
  /// a later event finds no run and takes the system's course). Gives why a
  /// restoration failed.
  std::optional<std::string> stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Ends the process so that whoever started it sees the status of a run cut
/// short by `signal`: on POSIX by that signal with its default action (130 for
/// SIGINT in a shell, 141 for SIGPIPE), exiting with 128 + `signal` when that
/// action does not end it; on Windows by exiting with 128 + `signal`.
[[noreturn]] void end_by_signal(int signal);

/// How reports name the cause `signal`: "SIGINT" for SIGINT, and so on; on
/// Windows the console's event ("Ctrl+C", "Ctrl+Break", ...).
std::string signal_name(int signal);

}  // namespace harness
