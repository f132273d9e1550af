#pragma once

#include <thread>
#include <utility>

namespace cases {

/// A thread that a case joins only when it passes. Dropped while still
/// joinable (the case failed on the way), it is let go: detached, left to end
/// by itself, never waited for and never ending the process.
class LetGoThread {
 public:
  /// Starts `body(args...)` on a new thread. Throws std::system_error when
  /// the thread cannot be started.
  template <typename Body, typename... Args>
  explicit LetGoThread(Body&& body, Args&&... args)
      : thread_(std::forward<Body>(body), std::forward<Args>(args)...) {}

  LetGoThread(const LetGoThread&) = delete;
  LetGoThread& operator=(const LetGoThread&) = delete;
  ~LetGoThread() {
    if (thread_.joinable()) thread_.detach();
  }

  /// Waits for the thread to end.
  void join() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace cases
