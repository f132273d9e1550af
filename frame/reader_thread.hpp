#pragma once

#include <poll.h>

#include <functional>
#include <span>
#include <thread>

#include "process/unique_fd.hpp"

namespace frame {

/// A thread that reads pipes as their bytes come and can be stopped wherever
/// it is: the body waits with wait() (one poll(2) over its descriptors and a
/// stop event), and dropping the thread, or stop(), sets the event and joins
/// it, so a reader never outlives its owner.
class ReaderThread {
 public:
  /// The thread's work; it is handed the thread to wait on.
  using Body = std::function<void(const ReaderThread&)>;

  /// Starts `body` on a thread of its own. Throws std::system_error when
  /// the stop event or the thread cannot be made.
  explicit ReaderThread(Body body);
  ~ReaderThread() { stop(); }
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  /// Waits until one of `fds` (events as asked, a negative fd skipped) is
  /// ready or the thread is asked to stop, retrying an interrupted wait.
  /// Returns false when the thread is to stop (a ready descriptor is still
  /// marked in `revents`), and throws std::system_error when poll(2) fails.
  bool wait(std::span<pollfd> fds) const;

  /// Asks the body to stop and joins it; harmless once done.
  void stop() noexcept;

 private:
  process::UniqueFd stop_;  // an eventfd; readable once the thread is to stop
  std::thread thread_;
};

}  // namespace frame
