#include "harness/system/signal_watch.hpp"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "harness/system/console_control_windows.hpp"

namespace harness {

namespace {

// The console calls its handlers with the event alone, so the run that is to
// hear it can only be found through the process: this one slot, holding at
// most one watch's request at a time. It is the one piece of process-wide
// state the harness keeps, and the API leaves no other way. It is never
// destroyed: a handler may hold the system's thread on it until the process
// ends.
struct Slot {
  std::mutex lock;
  StopRequest* request = nullptr;
  // A handler holds the system's control thread until the process ends. The
  // system runs the handlers with the console's lock held, and
  // SetConsoleCtrlHandler takes that lock too: from then on the process's
  // handler list stays as it is.
  bool held = false;
};

Slot& slot() {
  static Slot* const instance = new Slot;
  return *instance;
}

int cause_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return stop_interrupt;
    case CTRL_BREAK_EVENT:
      return stop_quit;
    case CTRL_CLOSE_EVENT:
      return stop_hangup;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return stop_terminate;
    default:
      return 0;
  }
}

// After these the system ends the process as soon as the handler returns.
bool ends_process_on_return(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

std::string failed(const char* doing, DWORD error) {
  return std::string(doing) + ": " + std::system_category().message(static_cast<int>(error));
}

}  // namespace

BOOL WINAPI console_control(DWORD event) {
  const int cause = cause_of(event);
  Slot& watch = slot();
  {
    std::lock_guard guard(watch.lock);
    // Not watching (any more): the next handler, in the end the system's,
    // takes its course.
    if (cause == 0 || watch.request == nullptr) return FALSE;
    watch.request->request(cause);
    if (!ends_process_on_return(event)) return TRUE;
    watch.held = true;
  }
  // The run ends its cases and writes its files, then exits with its own
  // status, which ends this thread too; returning would end the process
  // with the system's status, maybe before the files are in place.
  for (;;) ::Sleep(INFINITE);
}

struct SignalWatch::State {
  bool watching = false;
};

SignalWatch::SignalWatch(StopRequest& stop, const process::ThreadStarter&)
    : state_(std::make_unique<State>()) {
  Slot& watch = slot();
  {
    std::lock_guard guard(watch.lock);
    // Adding a handler would wait for the one that holds the process.
    if (watch.held) {
      throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy),
                              "a console event holds this process until it ends");
    }
    if (watch.request != nullptr) {
      throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy),
                              "another run already takes the console's control events");
    }
    watch.request = &stop;
  }
  // The system's handler list is changed without the slot's lock held, so
  // that a handler running meanwhile never waits for it with the list held.
  if (!::SetConsoleCtrlHandler(console_control, TRUE)) {
    const DWORD error = ::GetLastError();
    std::lock_guard guard(watch.lock);
    watch.request = nullptr;
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "failed to add the console control handler");
  }
  state_->watching = true;
}

SignalWatch::~SignalWatch() { (void)stop(); }

bool SignalWatch::takes(int signal) const {
  return signal == stop_interrupt || signal == stop_quit || signal == stop_hangup ||
         signal == stop_terminate || signal == stop_broken_pipe;
}

std::optional<std::string> SignalWatch::stop() {
  if (!state_->watching) return std::nullopt;
  state_->watching = false;
  Slot& watch = slot();
  bool held = false;
  {
    std::lock_guard guard(watch.lock);
    watch.request = nullptr;
    held = watch.held;
  }
  // Removing the handler would wait for the one under way, which waits for
  // the process to end: it stays, and finds no run to stop from now on.
  if (held) return std::nullopt;
  if (!::SetConsoleCtrlHandler(console_control, FALSE)) {
    return failed("cannot remove the console control handler", ::GetLastError());
  }
  return std::nullopt;
}

void end_by_signal(int signal) { std::_Exit(128 + signal); }

bool continue_pending() { return false; }

std::string signal_name(int signal) {
  switch (signal) {
    case stop_interrupt:
      return "Ctrl+C";
    case stop_quit:
      return "Ctrl+Break";
    case stop_hangup:
      return "the console's closing";
    case stop_terminate:
      return "logoff or shutdown";
    case stop_broken_pipe:
      return "a closed stdout";
    default:
      return "event " + std::to_string(signal);
  }
}

}  // namespace harness
