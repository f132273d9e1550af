#pragma once

// What a PipeReader is made of: the part every system shares
// (pipe_reader.cpp) starts and stops the thread; each system's source
// gives what the thread waits on and its loop.

#include <memory>
#include <thread>

#include "process/pipe_reader.hpp"

namespace process {

struct PipeReader::State {
  /// What the thread waits on besides the pipe and the exit watch: the stop
  /// event, and what a system needs to read (each system's own).
  struct Waits;

  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  OwnedHandle pipe;
  OwnedHandle exit_watch;
  Callbacks callbacks;
  std::unique_ptr<Waits> waits;
  std::thread thread;

  /// Makes `waits`. Throws std::system_error when it cannot.
  void prepare();
  /// The thread's loop: reads the pipe and watches the exit until both are
  /// done, on_bytes says to stop, or wake() is called; then on_finish.
  void run();
  /// Tells the thread to stop, wherever it is.
  void wake() noexcept;
};

}  // namespace process
