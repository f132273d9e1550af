#pragma once

namespace harness {

/// A latch a waiting write can watch beside its own descriptor: once raised
/// it stays raised, so a write that would wait for a reader gives up instead
/// (see write_all). POSIX: the read end of a pipe of its own, readable once
/// raised. Windows: nothing to watch (`fd` is -1), as a pipe write there
/// cannot be waited for beside another handle; raising does nothing.
class Wakeup {
 public:
  /// Throws std::system_error when the pipe cannot be made.
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  /// Raises the latch; safe from any thread, any number of times.
  void raise() noexcept;
  /// The descriptor that is readable once the latch is raised; -1 where
  /// there is none.
  int fd() const noexcept { return read_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

}  // namespace harness
