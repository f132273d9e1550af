/*
 * Owns the reading thread's life: the constructor fills the State and prepares its stop event
 * before the thread starts, and stop wakes and joins it.
 */
#include "process/pipe_reader.hpp"

#include "process/pipe_reader_primitives.hpp"

namespace process {

PipeReader::PipeReader(OwnedHandle pipe, OwnedHandle exit_watch, Callbacks callbacks,
                       const ThreadStarter& threads)
    : state_(std::make_unique<State>()) {
  state_->pipe = std::move(pipe);
  state_->exit_watch = std::move(exit_watch);
  state_->callbacks = std::move(callbacks);
  state_->prepare();
  state_->thread = threads.start(ThreadSite::output_reader, "a thread to read a tool's output",
                                 [state = state_.get()] { state->run(); });
}

PipeReader::~PipeReader() { stop(); }

OwnedHandle PipeReader::stop() noexcept {
  if (!state_) return {};
  if (state_->thread.joinable()) {
    state_->wake();
    state_->thread.join();
  }
  // Taken only after the join, since run may reset the pipe on its own thread.
  return std::move(state_->pipe);
}

}  // namespace process
