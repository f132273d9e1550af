#include <windows.h>

#include "harness/guardian/guardian_link.hpp"
#include "process/system_windows.hpp"

namespace harness {

// One overlapped write at a time: it either completes at once or stays in
// flight, its bytes and OVERLAPPED kept here, until the guardian has read
// enough of the pipe; the messages behind it wait in the link's queue.
struct GuardianLink::Channel {
  process::UniqueHandle pipe;
  process::UniqueHandle done;  // signalled when the write in flight ends
  OVERLAPPED overlapped{};
  std::string frame;
  bool writing = false;
  DWORD failed = ERROR_SUCCESS;  // how the last write in flight ended
};

void GuardianLink::ChannelClose::operator()(Channel* channel) const {
  // The system writes into the OVERLAPPED until the write ends: it is
  // cancelled and waited for before the memory goes.
  if (channel->writing && ::CancelIoEx(channel->pipe.get(), &channel->overlapped)) {
    DWORD written = 0;
    if (!::GetOverlappedResult(channel->pipe.get(), &channel->overlapped, &written, TRUE)) {
      // Cancelled, or failed before that: either way the write is over.
    }
  }
  delete channel;
}

GuardianLink::Channel* GuardianLink::open_channel(process::OwnedHandle end) {
  auto channel = std::make_unique<Channel>();
  channel->pipe = std::move(end);
  channel->done = process::make_event();
  return channel.release();
}

GuardianLink::Sent GuardianLink::send_one(Channel& channel, const std::string& message,
                                          std::string& why) {
  if (in_flight(channel)) return Sent::later;
  if (channel.failed != ERROR_SUCCESS) {
    why = process::system_message(channel.failed);
    return Sent::gone;
  }
  channel.frame = framed(message);
  channel.overlapped = {};
  channel.overlapped.hEvent = channel.done.get();
  if (::WriteFile(channel.pipe.get(), channel.frame.data(), static_cast<DWORD>(channel.frame.size()),
                  nullptr, &channel.overlapped)) {
    return Sent::all;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    channel.writing = true;
    return Sent::all;
  }
  why = process::system_message(error);
  return Sent::gone;
}

bool GuardianLink::in_flight(Channel& channel) {
  if (!channel.writing) return false;
  if (!HasOverlappedIoCompleted(&channel.overlapped)) return true;
  channel.writing = false;
  DWORD written = 0;
  if (!::GetOverlappedResult(channel.pipe.get(), &channel.overlapped, &written, FALSE)) {
    channel.failed = ::GetLastError();
  }
  return false;
}

bool GuardianLink::wait_to_send(Channel& channel, std::chrono::milliseconds bound) {
  if (!channel.writing) return true;
  return ::WaitForSingleObject(channel.done.get(), static_cast<DWORD>(bound.count())) !=
         WAIT_FAILED;
}

}  // namespace harness
