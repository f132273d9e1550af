#include <poll.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "process/errno_error.hpp"
#include "process/pipe_reader_primitives.hpp"
#include "process/spawn_posix.hpp"

namespace process {

// The stop event, readable once set: a pipe of the reader's own, written
// once.
struct PipeReader::State::Waits {
  UniqueFd stop;
  UniqueFd set;

  // Reads what the pipe holds; false when on_bytes says to stop.
  static bool read_block(State& state, bool& reading, Finish& how, std::error_code& error) {
    char buffer[65536];
    const ssize_t got = ::read(state.pipe.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return true;
      how = Finish::read_failed;
      error = std::error_code(errno, std::system_category());
      reading = false;
      state.pipe.reset();
      return true;
    }
    if (got == 0) {
      reading = false;
      state.pipe.reset();
      return true;
    }
    if (state.callbacks.on_bytes(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      return true;
    }
    reading = false;
    state.pipe.reset();
    return false;
  }
};

PipeReader::State::State() = default;
PipeReader::State::~State() = default;

void PipeReader::State::prepare() {
  waits = std::make_unique<Waits>();
  int ends[2];
  if (pipe_close_on_exec(ends) != 0) throw_errno(errno, "failed to create the stop pipe");
  waits->stop = UniqueFd(ends[0]);
  waits->set = UniqueFd(ends[1]);
}

void PipeReader::State::wake() noexcept {
  const char one = 1;
  // An empty pipe takes a byte at once, and the stop is written once.
  while (::write(waits->set.get(), &one, 1) < 0 && errno == EINTR) {
  }
}

// One poll(2) over the pipe, the exit watch and the stop event.
void PipeReader::State::run() {
  bool reading = static_cast<bool>(pipe);
  bool watching = static_cast<bool>(exit_watch);
  Finish how = Finish::ended;
  std::error_code error;
  while (reading || watching) {
    pollfd fds[3] = {{reading ? pipe.get() : -1, POLLIN, 0},
                     {watching ? exit_watch.get() : -1, POLLIN, 0},
                     {waits->stop.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      how = Finish::wait_failed;
      error = std::error_code(errno, std::system_category());
      break;
    }
    // The pipe before the exit: what the tool wrote came before it ended;
    // and both before the stop, so that an end already there is noted.
    if (fds[0].revents != 0 && !Waits::read_block(*this, reading, how, error)) {
      how = Finish::stopped;
    }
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

}  // namespace process
