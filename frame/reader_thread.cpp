#include "frame/reader_thread.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "process/errno_error.hpp"

namespace frame {
namespace {

process::UniqueFd make_stop_event() {
  process::UniqueFd event(::eventfd(0, EFD_CLOEXEC));
  if (!event) process::throw_errno(errno, "failed to create an eventfd");
  return event;
}

}  // namespace

ReaderThread::ReaderThread(Body body) : stop_(make_stop_event()) {
  thread_ = std::thread([this, body = std::move(body)] { body(*this); });
}

bool ReaderThread::wait(std::span<pollfd> fds) const {
  std::vector<pollfd> all(fds.begin(), fds.end());
  all.push_back({stop_.get(), POLLIN, 0});
  for (;;) {
    if (::poll(all.data(), all.size(), -1) >= 0) break;
    if (errno != EINTR) process::throw_errno(errno, "poll");
  }
  for (std::size_t index = 0; index < fds.size(); ++index) fds[index].revents = all[index].revents;
  return all.back().revents == 0;
}

void ReaderThread::stop() noexcept {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // An eventfd takes a write of one at once unless its counter is full,
  // which a single stop never makes it.
  while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

}  // namespace frame
