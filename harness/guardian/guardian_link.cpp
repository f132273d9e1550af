/*
 * Queues the run's records and sends them in order, waiting for the guardian only in finish. The
 * calls that report something turn it into text and pass it to record, which appends it under the
 * lock and has flush_pending send from the front until the platform's send_one takes no more. A
 * null channel_ stands for no guardian, one given up or a finished link, and makes later records
 * return early. So finish comes last.
 */
#include "harness/guardian/guardian_link.hpp"

#include <utility>

#include "harness/text/path_text.hpp"

namespace harness {

namespace {

constexpr std::size_t length_bytes = 4;

std::string gone_line(std::string_view why) {
  return "warning: the run's guardian has gone (" + std::string(why) +
         "): what the run leaves if the suite is killed stays behind\n";
}

}  // namespace

std::string framed(std::string_view message) {
  std::string frame(length_bytes, '\0');
  std::size_t size = message.size();
  // The low byte goes first: a message of 300 bytes (0x12c) is preceded by 2c 01 00 00.
  for (char& byte : frame) {
    byte = static_cast<char>(size & 0xff);
    size >>= 8;
  }
  frame.append(message);
  return frame;
}

std::vector<std::string> take_framed(std::string& bytes) {
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (bytes.size() - at >= length_bytes) {
    std::size_t size = 0;
    // Reads from the highest byte down, so 2c 01 00 00 builds up 0, 0, 1, then 300. The unsigned
    // cast keeps a byte such as 0x80 from being sign-extended over the others.
    for (std::size_t index = length_bytes; index-- > 0;) {
      size = (size << 8) | static_cast<unsigned char>(bytes[at + index]);
    }
    // Subtracting on the left avoids the overflow that adding a huge size to the position could
    // cause.
    if (bytes.size() - at - length_bytes < size) break;
    messages.push_back(bytes.substr(at + length_bytes, size));
    at += length_bytes + size;
  }
  bytes.erase(0, at);
  return messages;
}

GuardianLink::GuardianLink(process::OwnedHandle end, Notice notice)
    : channel_(end ? open_channel(std::move(end)) : nullptr), notice_(std::move(notice)) {}

GuardianLink::~GuardianLink() = default;

bool GuardianLink::linked() const {
  std::lock_guard guard(lock_);
  return channel_ != nullptr;
}

// Needs a non-null channel_. True can still mean that messages are waiting, so callers look at
// pending_ as well; a message leaves the queue only once send_one has accepted it.
bool GuardianLink::flush_pending(std::string& why) {
  while (!pending_.empty()) {
    switch (send_one(*channel_, pending_.front(), why)) {
      case Sent::all:
        pending_.pop_front();
        continue;
      case Sent::later:
        return true;
      case Sent::gone:
        pending_.clear();
        return false;
    }
  }
  return true;
}

void GuardianLink::record(GuardianRecord kind, std::string_view text) {
  std::string why;
  {
    std::lock_guard guard(lock_);
    if (channel_ == nullptr) return;
    std::string message(1, static_cast<char>(kind));
    message.append(text);
    pending_.push_back(std::move(message));
    if (flush_pending(why)) {
      // 4096 waiting records are still accepted; one more gives the guardian up.
      if (pending_.size() <= backlog_limit) return;
      why = "it fell " + std::to_string(backlog_limit) + " records behind";
    }
    pending_.clear();
    // Dropping the channel makes later calls return above, so the notice is given once. It is
    // called after the lock is released, so that it may use this link without deadlock.
    channel_.reset();
  }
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
  std::string text = path_text(path);
  // The path "/h" with the variable "A" becomes "/h\0A\0"; the first NUL is there even with no
  // variables.
  text.push_back('\0');
  for (const std::string& name : variables) {
    text.append(name);
    text.push_back('\0');
  }
  record(GuardianRecord::home, text);
}
void GuardianLink::home_settled(const std::filesystem::path& path) {
  record(GuardianRecord::home_settled, path_text(path));
}
void GuardianLink::add_file(const std::string& path) { record(GuardianRecord::file, path); }
void GuardianLink::file_settled(const std::string& path) {
  record(GuardianRecord::file_settled, path);
}
void GuardianLink::keep_homes() { record(GuardianRecord::keep_homes, {}); }

void GuardianLink::finish(std::chrono::milliseconds bound) {
  // Comes before the guard because record takes the same non-recursive mutex.
  record(GuardianRecord::clean_end, {});
  std::lock_guard guard(lock_);
  if (channel_ == nullptr) return;
  // The end of the run: a short wait here costs no case anything, and a
  // clean end the guardian never hears of would have it remove kept homes.
  const auto give_up_at = std::chrono::steady_clock::now() + bound;
  std::string why;
  // An empty queue is not enough: the last accepted message may still be on its way. The time left
  // is worked out anew each round, so repeated waits share one bound.
  while (flush_pending(why) && (!pending_.empty() || in_flight(*channel_))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!wait_to_send(*channel_, left)) break;
  }
  // Closes the link even when time ran out or a send failed, and gives no notice of either.
  channel_.reset();
}

}  // namespace harness
