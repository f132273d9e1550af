#pragma once

// What the POSIX form of SignalWatch (signal_watch_posix.cpp) asks of a
// system's own interfaces: how the signals it takes, blocked in every thread,
// are read. Linux reads them from a signalfd (signal_watch_linux.cpp); plain
// POSIX looks at the pending ones each time the watch wakes
// (signal_watch_portable.cpp).

#include <signal.h>

#include "process/unique_fd.hpp"

namespace harness {

/// The signals of one set, blocked in every thread, read one at a time.
class SignalSource {
 public:
  /// Reads the signals of `read_set`. Throws std::system_error when the
  /// system refuses.
  explicit SignalSource(const sigset_t& read_set);

  /// A descriptor that is readable while a signal waits; -1 where the system
  /// has none, and the watch looks at every wake.
  int fd() const noexcept { return fd_.get(); }

  /// Takes one waiting signal without waiting: its number, 0 when none
  /// waits, or -1 with errno set when reading failed.
  int take() noexcept;

 private:
  sigset_t read_set_;
  process::UniqueFd fd_;
};

}  // namespace harness
