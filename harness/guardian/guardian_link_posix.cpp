#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "harness/guardian/guardian_link.hpp"
#include "process/sigpipe_posix.hpp"

namespace harness {

namespace {

bool is_stream(int socket) {
  int type = 0;
  socklen_t size = sizeof type;
  return ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// Sends what the socket takes now without waiting: a guardian that reads
// slowly never holds up the run, and one that has gone is an error here,
// never a SIGPIPE. The count sent (0: no room), or -1 and the errno.
ssize_t send_now(int socket, std::string_view bytes) {
  while (true) {
    int failure = 0;
    const ssize_t sent = process::send_without_sigpipe(socket, bytes.data(), bytes.size(), failure);
    if (failure != 0) {
      errno = failure;
      return -1;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return sent;
  }
}

}  // namespace

// A SOCK_SEQPACKET socket keeps each message whole by itself. A stream (where
// a Unix socket has no SOCK_SEQPACKET) takes each message framed, and may
// take a frame in part: the rest waits here and goes before the next.
struct GuardianLink::Channel {
  process::UniqueFd socket;
  bool stream = false;
  std::string unsent;
  int failed = 0;  // the errno of the send of the rest that failed

  // Sends what the socket takes of the rest; false once a send failed.
  bool send_rest() {
    if (unsent.empty() || failed != 0) return failed == 0;
    const ssize_t sent = send_now(socket.get(), unsent);
    if (sent < 0) {
      failed = errno;
      return false;
    }
    unsent.erase(0, static_cast<std::size_t>(sent));
    return true;
  }
};

void GuardianLink::ChannelClose::operator()(Channel* channel) const { delete channel; }

GuardianLink::Channel* GuardianLink::open_channel(process::OwnedHandle end) {
  const bool stream = is_stream(end.get());
  return new Channel{std::move(end), stream, {}, 0};
}

GuardianLink::Sent GuardianLink::send_one(Channel& channel, const std::string& message,
                                          std::string& why) {
  if (channel.stream) {
    if (channel.send_rest() && channel.unsent.empty()) {
      channel.unsent = framed(message);
      if (channel.send_rest()) return Sent::all;
    }
    if (channel.failed == 0) return Sent::later;
    why = std::strerror(channel.failed);
    return Sent::gone;
  }
  // A message goes whole or not at all.
  const ssize_t sent = send_now(channel.socket.get(), message);
  if (sent > 0) return Sent::all;
  if (sent == 0) return Sent::later;
  why = std::strerror(errno);
  return Sent::gone;
}

// A message in the socket's buffer is the guardian's; the rest of a frame
// is not yet.
bool GuardianLink::in_flight(Channel& channel) {
  return channel.send_rest() && !channel.unsent.empty();
}

bool GuardianLink::wait_to_send(Channel& channel, std::chrono::milliseconds bound) {
  pollfd writable{channel.socket.get(), POLLOUT, 0};
  return ::poll(&writable, 1, static_cast<int>(bound.count())) >= 0 || errno == EINTR;
}

}  // namespace harness
