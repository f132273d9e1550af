#include "harness/system/signal_watch.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "harness/system/signal_watch_posix.hpp"
#include "harness/system/wakeup.hpp"
#include "process/errno_error.hpp"
#include "process/exit_status.hpp"

namespace harness {

namespace {

static_assert(stop_hangup == SIGHUP && stop_interrupt == SIGINT && stop_quit == SIGQUIT &&
              stop_broken_pipe == SIGPIPE && stop_terminate == SIGTERM);

constexpr std::array<int, 4> watched_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

using Clock = std::chrono::steady_clock;

// How often the watch wakes with nothing to take: a stop is measured from
// the last wake before it, so a stop's length is over-counted by at most this
// (never under-counted: a case is never charged for time it was held).
constexpr std::chrono::milliseconds wake_interval{100};

std::string failed(std::string_view doing, int error) {
  std::string text(doing);
  text.append(": ").append(std::strerror(error));
  return text;
}

}  // namespace

struct SignalWatch::State {
  explicit State(StopRequest& stop) : stop_request_(stop) {}
  void start(const process::ThreadStarter& threads);
  std::optional<std::string> stop();
  void watch();
  bool take_signals(Clock::time_point awake_since);

  StopRequest& stop_request_;
  sigset_t taken_;
  sigset_t previous_mask_;
  std::array<struct sigaction, 4> previous_actions_;
  std::unique_ptr<SignalSource> signals_;
  std::unique_ptr<Wakeup> stop_;
  std::thread thread_;
};

SignalWatch::SignalWatch(StopRequest& stop, const process::ThreadStarter& threads)
    : state_(std::make_unique<State>(stop)) {
  state_->start(threads);
}

SignalWatch::~SignalWatch() { (void)stop(); }

bool SignalWatch::takes(int signal) const { return sigismember(&state_->taken_, signal) == 1; }

std::optional<std::string> SignalWatch::stop() { return state_->stop(); }

void SignalWatch::State::start(const process::ThreadStarter& threads) {
  // A blocked signal is queued even when its action is to ignore it, so one
  // the caller ignores must not be blocked (nor taken).
  sigemptyset(&taken_);
  for (std::size_t index = 0; index < watched_signals.size(); ++index) {
    if (::sigaction(watched_signals[index], nullptr, &previous_actions_[index]) != 0) {
      process::throw_errno(errno, "failed to read a signal's action");
    }
    if (previous_actions_[index].sa_handler != SIG_IGN) sigaddset(&taken_, watched_signals[index]);
  }
  stop_ = std::make_unique<Wakeup>();
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &taken_, &previous_mask_); error != 0) {
    process::throw_errno(error, "failed to block the signals the run takes");
  }
  // A SIGPIPE is only blocked, never read here: the one a write raises is
  // the writing thread's own, and the write's EPIPE says all it says. A
  // SIGCONT still continues the process when blocked; read here, it says
  // when a stop ended.
  sigset_t read_set = taken_;
  sigdelset(&read_set, SIGPIPE);
  sigaddset(&read_set, SIGCONT);
  sigset_t continues;
  sigemptyset(&continues);
  sigaddset(&continues, SIGCONT);
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &continues, nullptr); error != 0) {
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    process::throw_errno(error, "failed to block SIGCONT");
  }
  try {
    signals_ = std::make_unique<SignalSource>(read_set);
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    throw;
  }
  try {
    thread_ = threads.start(process::ThreadSite::signal_watch, "the run's signal watch thread",
                            [this] { watch(); });
  } catch (...) {
    // Nothing is changed when the watch cannot be had.
    signals_.reset();
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    throw;
  }
  stop_request_.stopped_time().set_watched(true);
}

std::optional<std::string> SignalWatch::State::stop() {
  if (!thread_.joinable()) return std::nullopt;
  // Wakes the thread through its own descriptor, so that no real signal is
  // spent on it; a signal still unread stays pending for the restored mask.
  stop_->raise();
  thread_.join();
  stop_request_.stopped_time().set_watched(false);
  signals_.reset();
  std::optional<std::string> problem;
  for (std::size_t index = 0; index < watched_signals.size(); ++index) {
    if (::sigaction(watched_signals[index], &previous_actions_[index], nullptr) != 0 && !problem) {
      problem = failed("cannot restore a signal's action", errno);
    }
  }
  if (const int error = ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr); error != 0) {
    if (!problem) problem = failed("cannot restore the signal mask", error);
  }
  return problem;
}

void SignalWatch::State::watch() {
  Clock::time_point awake = Clock::now();
  for (;;) {
    pollfd fds[2] = {{stop_->fd(), POLLIN, 0}, {signals_->fd(), POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(wake_interval.count())) < 0) {
      if (errno == EINTR) continue;
      // Signals would go unseen from here on: the run stops rather than
      // ignore an interrupt.
      stop_request_.fail(failed("the signal watch failed", errno));
      return;
    }
    if (fds[0].revents != 0) return;
    // A stop holds every thread: the time since this one last woke is at
    // least the stop's length, and at most one interval more.
    const Clock::time_point awake_since = awake;
    awake = Clock::now();
    // A source without a descriptor is looked at on every wake.
    if ((fds[1].revents != 0 || signals_->fd() < 0) && !take_signals(awake_since)) return;
  }
}

// Reads the signals that wait; false when the watch cannot go on. A
// continue is read and counted under the stopped time's lock, so that nobody
// sees it gone from the queue and not yet counted.
bool SignalWatch::State::take_signals(Clock::time_point awake_since) {
  for (;;) {
    int taken = 0;
    int error = 0;
    stop_request_.stopped_time().count([&]() -> std::optional<StoppedTime::Duration> {
      taken = signals_->take();
      error = errno;
      if (taken != SIGCONT) return std::nullopt;
      return Clock::now() - awake_since;
    });
    if (taken == 0) return true;
    if (taken < 0) {
      if (error == EINTR) continue;
      stop_request_.fail(failed("the signal watch failed", error));
      return false;
    }
    if (taken != SIGCONT) stop_request_.request(taken);
  }
}

bool continue_pending() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGCONT) == 1;
}

void end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // Failing either, the exit below still gives the shell the same status.
  if (::sigaction(signal, &action, nullptr) == 0 &&
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0) {
    ::raise(signal);
  }
  // Only reached when the signal's default is not to end the process.
  std::_Exit(128 + signal);
}

std::string signal_name(int signal) {
  const std::string abbreviation = process::signal_abbreviation(signal);
  return "SIG" + (abbreviation.empty() ? std::to_string(signal) : abbreviation);
}

}  // namespace harness
