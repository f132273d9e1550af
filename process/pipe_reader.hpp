#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "process/native_handle.hpp"
#include "process/thread_start.hpp"

namespace process {

/// Reads one output pipe of a child on a thread of its own as its bytes
/// come, and optionally sees the child's end (through a Child::exit_watch),
/// until the stream ends, reading fails, the reader is told to stop by a
/// callback, or its owner stops it. The callbacks run on the reader's thread.
/// Dropping the reader, or stop(), stops the thread wherever it is and joins
/// it, so a reader never outlives its owner; the pipe is then handed back,
/// with nothing read from it that was not given to on_bytes.
class PipeReader {
 public:
  /// Why the reader's thread is done.
  enum class Finish {
    stopped,      ///< its owner stopped it, or on_bytes said to
    ended,        ///< the stream ended and the exit, if watched, was seen
    read_failed,  ///< reading the pipe failed
    wait_failed,  ///< waiting for the pipe or the exit failed
  };

  struct Callbacks {
    /// Bytes as they come; returning false stops the reading and closes the
    /// pipe.
    std::function<bool(std::string_view)> on_bytes;
    /// The child's end, seen through the exit watch; at most once, and only
    /// after every byte the pipe held when it was seen was given out.
    std::function<void()> on_exit;
    /// Once, on the reader's thread, when the thread is done: how, and the
    /// error when reading or waiting failed. A read that fails ends the
    /// reading but not the watch on the exit; a wait that fails ends both.
    std::function<void(Finish how, std::error_code error)> on_finish;
  };

  /// Starts reading `pipe` (may be empty: then only the exit is watched) on
  /// a thread `threads` starts; `exit_watch` may be empty. Throws
  /// std::system_error when what stops the thread cannot be made, and
  /// ThreadStartError when the thread cannot start; the pipe is closed then.
  PipeReader(OwnedHandle pipe, OwnedHandle exit_watch, Callbacks callbacks,
             const ThreadStarter& threads);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  /// Stops the thread and joins it; hands back the pipe unless the stream
  /// ended or failed. Harmless when called again (the pipe is then empty).
  OwnedHandle stop() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace process
