#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "process/child.hpp"
#include "process/exchange_loop.hpp"
#include "process/errno_error.hpp"
#include "process/group.hpp"
#include "process/kept_stream.hpp"
#include "process/sigpipe_posix.hpp"

namespace process {

namespace {

// Without a pidfd an exit cannot wake poll(2); the loop then probes this often.
constexpr std::chrono::milliseconds probe_interval{10};

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    throw_errno(errno, "failed to make the input pipe non-blocking");
  }
}

// A write into a pipe whose reader has gone raises SIGPIPE: it is held on
// this thread alone for the write (sigpipe_posix.hpp), so that the write
// comes back as EPIPE.
ssize_t write_without_sigpipe(int fd, std::string_view data) {
  int failure = 0;
  const ssize_t written =
      without_sigpipe([&] { return ::write(fd, data.data(), data.size()); }, failure);
  if (failure != 0) throw_errno(failure, "failed to hold back a write's SIGPIPE");
  return written;
}

// Writes what the pipe takes now; the input is done when all is written or
// the reader has gone (the rest is dropped).
void write_some(UniqueFd& fd, std::string_view& input) {
  const ssize_t written = write_without_sigpipe(fd.get(), input);
  if (written >= 0) {
    input.remove_prefix(static_cast<std::size_t>(written));
    if (input.empty()) fd.reset();
  } else if (errno != EAGAIN && errno != EINTR) {
    fd.reset();
  }
}

void read_some(UniqueFd& fd, std::string& sink, bool& cut, std::error_code& read_error) {
  char buffer[65536];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
  if (got > 0) {
    keep_bytes(sink, cut, std::string_view(buffer, static_cast<std::size_t>(got)));
  } else if (got == 0) {
    fd.reset();
  } else if (errno != EAGAIN && errno != EINTR) {
    // What came before the error stays: it is what the child wrote.
    if (!read_error) read_error = std::error_code(errno, std::system_category());
    fd.reset();
  }
}

int millis_until(std::optional<ExchangeClock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - ExchangeClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// One poll loop over a child's pipes and its pidfd.
class Exchange final : public ExchangeSteps {
 public:
  Exchange(Child& child, RunOutput& sink) : ExchangeSteps(sink), child_(child) {
    if (child_.stdin_) set_nonblocking(child_.stdin_.get());
  }

  bool streams_open() const override { return child_.stdout_ || child_.stderr_; }
  bool exited() const override { return child_.status_.has_value(); }

  // One round: waits for a pipe, the exit or `deadline`, and handles what
  // became ready.
  void step(std::string_view& input, std::optional<ExchangeClock::time_point> deadline) override {
    pollfd fds[4];
    nfds_t count = 0;
    if (child_.stdin_) fds[count++] = {child_.stdin_.get(), POLLOUT, 0};
    if (child_.stdout_) fds[count++] = {child_.stdout_.get(), POLLIN, 0};
    if (child_.stderr_) fds[count++] = {child_.stderr_.get(), POLLIN, 0};
    const bool watch_exit = !exited() && child_.pidfd_;
    if (watch_exit) fds[count++] = {child_.pidfd_.get(), POLLIN, 0};
    if (!exited() && !child_.pidfd_) {
      deadline = earliest(deadline, ExchangeClock::now() + probe_interval);
    }
    if (count == 0 && !deadline) {
      record_exit(child_.wait());
      return;
    }
    const int ready = ::poll(fds, count, millis_until(deadline));
    if (ready < 0 && errno != EINTR) throw_errno(errno, "poll");
    for (nfds_t index = 0; ready > 0 && index < count; ++index) {
      if (fds[index].revents == 0) continue;
      const int fd = fds[index].fd;
      if (fd == child_.stdin_.get()) {
        write_some(child_.stdin_, input);
      } else if (fd == child_.stdout_.get()) {
        read_some(child_.stdout_, sink_.stdout_bytes, sink_.stdout_cut, sink_.read_error);
      } else if (fd == child_.stderr_.get()) {
        read_some(child_.stderr_, sink_.stderr_bytes, sink_.stderr_cut, sink_.read_error);
      }
    }
    if (!exited()) {
      if (const auto status = child_.try_wait()) record_exit(*status);
    }
  }

  void close_input() override { child_.stdin_.reset(); }

  void close_streams() override {
    child_.stdout_.reset();
    child_.stderr_.reset();
  }

 private:
  Child& child_;
};

std::unique_ptr<ExchangeSteps> start_exchange(Child& child, RunOutput& sink) {
  return std::make_unique<Exchange>(child, sink);
}

}  // namespace process
