#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "process/errno_error.hpp"
#include "process/pipe_reader.hpp"

namespace process {
namespace {

// The stop event, readable once set: an eventfd.
UniqueFd make_stop_event() {
  UniqueFd event(::eventfd(0, EFD_CLOEXEC));
  if (!event) throw_errno(errno, "failed to create an eventfd");
  return event;
}

void set_stop_event(const UniqueFd& event) noexcept {
  const std::uint64_t one = 1;
  // An eventfd takes a write of one at once unless its counter is full,
  // which a single stop never makes it.
  while (::write(event.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct PipeReader::State {
  UniqueFd pipe;
  UniqueFd exit_watch;
  UniqueFd stop;
  Callbacks callbacks;
  std::thread thread;

  // One poll(2) over the pipe, the exit watch and the stop event.
  void run() {
    bool reading = static_cast<bool>(pipe);
    bool watching = static_cast<bool>(exit_watch);
    Finish how = Finish::ended;
    std::error_code error;
    while (reading || watching) {
      pollfd fds[3] = {{reading ? pipe.get() : -1, POLLIN, 0},
                       {watching ? exit_watch.get() : -1, POLLIN, 0},
                       {stop.get(), POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        how = Finish::wait_failed;
        error = std::error_code(errno, std::system_category());
        break;
      }
      // The pipe before the exit: what the tool wrote came before it ended;
      // and both before the stop, so that an end already there is noted.
      if (fds[0].revents != 0 && !read_block(reading, how, error)) how = Finish::stopped;
      if (fds[1].revents != 0) {
        watching = false;
        if (callbacks.on_exit) callbacks.on_exit();
      }
      if (fds[2].revents != 0 || how == Finish::stopped) {
        // A failed read is still told, the stop notwithstanding.
        if (how != Finish::read_failed) how = Finish::stopped;
        break;
      }
    }
    if (callbacks.on_finish) callbacks.on_finish(how, error);
  }

  // Reads what the pipe holds; false when on_bytes says to stop.
  bool read_block(bool& reading, Finish& how, std::error_code& error) {
    char buffer[65536];
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return true;
      how = Finish::read_failed;
      error = std::error_code(errno, std::system_category());
      reading = false;
      pipe.reset();
      return true;
    }
    if (got == 0) {
      reading = false;
      pipe.reset();
      return true;
    }
    if (callbacks.on_bytes(std::string_view(buffer, static_cast<std::size_t>(got)))) return true;
    reading = false;
    pipe.reset();
    return false;
  }
};

PipeReader::PipeReader(OwnedHandle pipe, OwnedHandle exit_watch, Callbacks callbacks,
                       const ThreadStarter& threads)
    : state_(std::make_unique<State>()) {
  state_->pipe = std::move(pipe);
  state_->exit_watch = std::move(exit_watch);
  state_->stop = make_stop_event();
  state_->callbacks = std::move(callbacks);
  state_->thread = threads.start(ThreadSite::output_reader, "a thread to read a tool's output",
                                 [state = state_.get()] { state->run(); });
}

PipeReader::~PipeReader() { stop(); }

OwnedHandle PipeReader::stop() noexcept {
  if (!state_ || !state_->thread.joinable()) return state_ ? std::move(state_->pipe) : UniqueFd();
  set_stop_event(state_->stop);
  state_->thread.join();
  return std::move(state_->pipe);
}

}  // namespace process
