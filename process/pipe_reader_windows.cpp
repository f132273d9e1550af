#include <windows.h>

#include <vector>

#include "process/overlapped_windows.hpp"
#include "process/pipe_reader_primitives.hpp"
#include "process/system_windows.hpp"

namespace process {

// The stop event, and the overlapped read of the pipe.
struct PipeReader::State::Waits {
  UniqueHandle stop = make_event();
  Transfer read;

  // Takes a finished read; false when on_bytes says to stop.
  static bool take(State& state, const Transfer::Outcome& outcome, Finish& how,
                   std::error_code& error) {
    if (!outcome.done) return true;
    if (!outcome.bytes.empty() && !state.callbacks.on_bytes(outcome.bytes)) {
      state.pipe.reset();
      return false;
    }
    if (outcome.ended) {
      state.pipe.reset();
    } else if (outcome.error != 0) {
      how = Finish::read_failed;
      error = windows_error(outcome.error);
      state.pipe.reset();
    }
    return true;
  }
};

PipeReader::State::State() = default;
PipeReader::State::~State() = default;

void PipeReader::State::prepare() { waits = std::make_unique<Waits>(); }

void PipeReader::State::wake() noexcept { ::SetEvent(waits->stop.get()); }

// One wait over an overlapped read of the pipe, the process handle and the
// stop event.
void PipeReader::State::run() {
  Transfer& read = waits->read;
  bool watching = static_cast<bool>(exit_watch);
  Finish how = Finish::ended;
  std::error_code error;
  bool stopped = false;
  while ((pipe || watching) && !stopped) {
    if (pipe && !read.pending() && !Waits::take(*this, read.start_read(pipe.get()), how, error)) {
      stopped = true;
      break;
    }
    if (pipe && !read.pending()) continue;
    std::vector<HANDLE> handles;
    if (pipe) handles.push_back(read.event());
    if (watching) handles.push_back(exit_watch.get());
    handles.push_back(waits->stop.get());
    const DWORD waited = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                  handles.data(), FALSE, INFINITE);
    if (waited == WAIT_FAILED) {
      how = Finish::wait_failed;
      error = windows_error(::GetLastError());
      break;
    }
    // The pipe before the exit: what the tool wrote came before it ended;
    // and both before the stop, so that an end already there is noted.
    if (pipe && read.pending() && !Waits::take(*this, read.poll(pipe.get()), how, error)) {
      stopped = true;
    }
    if (watching && ::WaitForSingleObject(exit_watch.get(), 0) == WAIT_OBJECT_0) {
      watching = false;
      if (callbacks.on_exit) callbacks.on_exit();
    }
    if (::WaitForSingleObject(waits->stop.get(), 0) == WAIT_OBJECT_0) stopped = true;
  }
  if (pipe && read.pending()) {
    // What the cancelled read had taken is the caller's too.
    const Transfer::Outcome outcome = read.cancel(pipe.get());
    if (!outcome.bytes.empty()) callbacks.on_bytes(outcome.bytes);
  }
  if (stopped && how != Finish::read_failed) how = Finish::stopped;
  if (callbacks.on_finish) callbacks.on_finish(how, error);
}

}  // namespace process
