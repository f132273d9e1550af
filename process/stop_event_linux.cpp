#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "process/errno_error.hpp"
#include "process/stop_event_posix.hpp"

namespace process {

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

}  // namespace process
