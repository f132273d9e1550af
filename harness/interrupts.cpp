#include "harness/interrupts.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "process/errno_error.hpp"

namespace harness {

namespace {

constexpr std::array<int, 3> watched_signals{SIGINT, SIGTERM, SIGHUP};

bool ignored(int signal) {
  struct sigaction action {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// A blocked signal is queued even when its action is to ignore it, so one
// the caller ignores must not be blocked (nor taken).
sigset_t taken_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : watched_signals) {
    if (!ignored(signal)) sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  for (std::size_t index = 0; index < watched_signals.size(); ++index) {
    ::sigaction(watched_signals[index], nullptr, &previous_actions_[index]);
  }
  const sigset_t set = taken_signals();
  stop_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!stop_) process::throw_errno(errno, "failed to create the signal watch's eventfd");
  pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
  signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!signals_) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    process::throw_errno(error, "failed to create the signal watch's signalfd");
  }
  thread_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
  const std::uint64_t one = 1;
  // Wakes the thread through its own descriptor, so that no real signal is
  // spent on it; a signal still unread stays pending for the restored mask.
  while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  signals_.reset();
  for (std::size_t index = 0; index < watched_signals.size(); ++index) {
    ::sigaction(watched_signals[index], &previous_actions_[index], nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void SignalWatch::watch() {
  for (;;) {
    pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      on_signal_(static_cast<int>(info.ssi_signo));
      return;
    }
  }
}

void let_next_signal_end_process() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : watched_signals) {
    if (ignored(signal)) continue;
    ::signal(signal, SIG_DFL);
    sigaddset(&set, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void end_by_signal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  // Only reached when the signal's default is not to end the process.
  std::_Exit(128 + signal);
}

}  // namespace harness
