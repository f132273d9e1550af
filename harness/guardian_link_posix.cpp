/*
 * Sends the run's records to the guardian over a socket without blocking. The add and settled
 * calls each build a text and pass it to record, which queues it behind older unsent ones and
 * flushes from the front. A failed send or too long a queue closes the socket for good, and
 * socket_ at -1 makes later records return at once. lock_ guards the socket and the queue.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "harness/guardian_link.hpp"

namespace harness {

namespace {

// later: the socket's buffer is full and the message must be kept; gone: any other failure, its
// number in `error`.
enum class Sent { all, later, gone };

// MSG_DONTWAIT: a guardian that reads slowly never holds up the run;
// MSG_NOSIGNAL: one that has gone is an error here, never a SIGPIPE.
Sent send_one(int socket, const std::string& message, int& error) {
  while (true) {
    if (::send(socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
      return Sent::all;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::later;
    error = errno;
    return Sent::gone;
  }
}

std::string gone_line(std::string_view why) {
  return "warning: the run's guardian has gone (" + std::string(why) +
         "): what the run leaves if the suite is killed stays behind\n";
}

}  // namespace

GuardianLink::GuardianLink(int socket, Notice notice)
    : socket_(socket), notice_(std::move(notice)) {}

GuardianLink::~GuardianLink() {
  if (socket_ >= 0) ::close(socket_);
}

bool GuardianLink::linked() const {
  std::lock_guard guard(lock_);
  return socket_ >= 0;
}

// True may still leave records pending. A record is popped only once sent, so order holds.
bool GuardianLink::flush_pending() {
  while (!pending_.empty()) {
    int error = 0;
    switch (send_one(socket_, pending_.front(), error)) {
      case Sent::all:
        pending_.pop_front();
        continue;
      case Sent::later:
        return true;
      case Sent::gone:
        pending_.clear();
        // Set after the clear, which might change errno: record reads it for the reason.
        errno = error;
        return false;
    }
  }
  return true;
}

void GuardianLink::record(GuardianRecord kind, std::string_view text) {
  std::string why;
  {
    std::lock_guard guard(lock_);
    if (socket_ < 0) return;
    std::string message(1, static_cast<char>(kind));
    message.append(text);
    pending_.push_back(std::move(message));
    // With 4096 records left unsent the link goes on; with 4097 it is given up.
    if (!flush_pending()) {
      why = std::strerror(errno);
    } else if (pending_.size() > backlog_limit) {
      why = "it fell " + std::to_string(backlog_limit) + " records behind";
    } else {
      return;
    }
    pending_.clear();
    ::close(socket_);
    socket_ = -1;
  }
  // Called with lock_ released, so a notice that uses this link does not deadlock.
  give_up(why);
}

void GuardianLink::give_up(std::string_view why) {
  if (notice_) notice_(gone_line(why));
}

void GuardianLink::add_group(std::int64_t id) {
  record(GuardianRecord::group, std::to_string(id));
}
void GuardianLink::group_reaped(std::int64_t id) {
  record(GuardianRecord::group_reaped, std::to_string(id));
}
void GuardianLink::add_home(const std::filesystem::path& path,
                            const std::vector<std::string>& variables) {
  // Path "/tmp/h" with variable HOME becomes "/tmp/h", NUL, "HOME", NUL.
  std::string text = path.string();
  text.push_back('\0');
  for (const std::string& name : variables) {
    text.append(name);
    text.push_back('\0');
  }
  record(GuardianRecord::home, text);
}
void GuardianLink::home_settled(const std::filesystem::path& path) {
  record(GuardianRecord::home_settled, path.string());
}
void GuardianLink::add_file(const std::string& path) { record(GuardianRecord::file, path); }
void GuardianLink::file_settled(const std::string& path) {
  record(GuardianRecord::file_settled, path);
}
void GuardianLink::keep_homes() { record(GuardianRecord::keep_homes, {}); }

void GuardianLink::finish(std::chrono::milliseconds bound) {
  // Before the lock is taken, as record takes it too and the mutex is not recursive.
  record(GuardianRecord::clean_end, {});
  std::lock_guard guard(lock_);
  if (socket_ < 0) return;
  // The end of the run: a short wait here costs no case anything, and a
  // clean end the guardian never hears of would have it remove kept homes.
  const auto give_up_at = std::chrono::steady_clock::now() + bound;
  while (!pending_.empty() && flush_pending() && !pending_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up_at - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without end.
    if (left.count() <= 0) break;
    pollfd writable{socket_, POLLOUT, 0};
    if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
  }
  ::close(socket_);
  socket_ = -1;
}

}  // namespace harness
