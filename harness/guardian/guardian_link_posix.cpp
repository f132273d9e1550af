#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "harness/guardian/guardian_link.hpp"

namespace harness {

struct GuardianLink::Channel {
  process::UniqueFd socket;
};

void GuardianLink::ChannelClose::operator()(Channel* channel) const { delete channel; }

GuardianLink::Channel* GuardianLink::open_channel(process::OwnedHandle end) {
  return new Channel{std::move(end)};
}

// MSG_DONTWAIT: a guardian that reads slowly never holds up the run;
// MSG_NOSIGNAL: one that has gone is an error here, never a SIGPIPE.
GuardianLink::Sent GuardianLink::send_one(Channel& channel, const std::string& message,
                                          std::string& why) {
  while (true) {
    if (::send(channel.socket.get(), message.data(), message.size(),
               MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
      return Sent::all;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::later;
    why = std::strerror(errno);
    return Sent::gone;
  }
}

// A message sent is in the socket's buffer: the guardian has it.
bool GuardianLink::in_flight(Channel&) { return false; }

bool GuardianLink::wait_to_send(Channel& channel, std::chrono::milliseconds bound) {
  pollfd writable{channel.socket.get(), POLLOUT, 0};
  return ::poll(&writable, 1, static_cast<int>(bound.count())) >= 0 || errno == EINTR;
}

}  // namespace harness
