#include <windows.h>

#include <thread>
#include <vector>

#include "process/overlapped_windows.hpp"
#include "process/pipe_reader.hpp"
#include "process/system_windows.hpp"

namespace process {

struct PipeReader::State {
  UniqueHandle pipe;
  UniqueHandle exit_watch;
  UniqueHandle stop;
  Callbacks callbacks;
  Transfer read;
  std::thread thread;

  // One wait over an overlapped read of the pipe, the process handle and
  // the stop event.
  void run() {
    bool watching = static_cast<bool>(exit_watch);
    Finish how = Finish::ended;
    std::error_code error;
    bool stopped = false;
    while ((pipe || watching) && !stopped) {
      if (pipe && !read.pending() && !take(read.start_read(pipe.get()), how, error)) {
        stopped = true;
        break;
      }
      if (pipe && !read.pending()) continue;
      std::vector<HANDLE> waits;
      if (pipe) waits.push_back(read.event());
      if (watching) waits.push_back(exit_watch.get());
      waits.push_back(stop.get());
      const DWORD waited =
          ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
      if (waited == WAIT_FAILED) {
        how = Finish::wait_failed;
        error = windows_error(::GetLastError());
        break;
      }
      // The pipe before the exit: what the tool wrote came before it ended;
      // and both before the stop, so that an end already there is noted.
      if (pipe && read.pending() && !take(read.poll(pipe.get()), how, error)) stopped = true;
      if (watching && ::WaitForSingleObject(exit_watch.get(), 0) == WAIT_OBJECT_0) {
        watching = false;
        if (callbacks.on_exit) callbacks.on_exit();
      }
      if (::WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0) stopped = true;
    }
    if (pipe && read.pending()) {
      // What the cancelled read had taken is the caller's too.
      const Transfer::Outcome outcome = read.cancel(pipe.get());
      if (!outcome.bytes.empty()) callbacks.on_bytes(outcome.bytes);
    }
    if (stopped && how != Finish::read_failed) how = Finish::stopped;
    if (callbacks.on_finish) callbacks.on_finish(how, error);
  }

  // Takes a finished read; false when on_bytes says to stop.
  bool take(const Transfer::Outcome& outcome, Finish& how, std::error_code& error) {
    if (!outcome.done) return true;
    if (!outcome.bytes.empty() && !callbacks.on_bytes(outcome.bytes)) {
      pipe.reset();
      return false;
    }
    if (outcome.ended) {
      pipe.reset();
    } else if (outcome.error != 0) {
      how = Finish::read_failed;
      error = windows_error(outcome.error);
      pipe.reset();
    }
    return true;
  }
};

PipeReader::PipeReader(OwnedHandle pipe, OwnedHandle exit_watch, Callbacks callbacks,
                       const ThreadStarter& threads)
    : state_(std::make_unique<State>()) {
  state_->pipe = std::move(pipe);
  state_->exit_watch = std::move(exit_watch);
  state_->stop = make_event();
  state_->callbacks = std::move(callbacks);
  state_->thread = threads.start(ThreadSite::output_reader, "a thread to read a tool's output",
                                 [state = state_.get()] { state->run(); });
}

PipeReader::~PipeReader() { stop(); }

OwnedHandle PipeReader::stop() noexcept {
  if (!state_) return {};
  if (state_->thread.joinable()) {
    ::SetEvent(state_->stop.get());
    state_->thread.join();
  }
  return std::move(state_->pipe);
}

}  // namespace process
