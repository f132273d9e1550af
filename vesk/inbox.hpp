#pragma once

// A listener's inbox: queueing a message (with its sender in the received
// log), listing what a poll may take, claiming, reading and setting aside.

#include <optional>
#include <string>
#include <vector>

#include "vesk/home.hpp"
#include "vesk/message.hpp"

namespace vesk {

/// A message written in full under a temporary name in an inbox, not yet
/// visible to any poll. `commit` renames it to its waiting name; a staged
/// message never committed is removed when it goes.
class StagedMessage {
 public:
  /// Writes `message` into `inbox` under a temporary name (a leading '.'),
  /// after clearing temporaries that crashed writers left there. Throws
  /// `ToolError` on failure, leaving nothing behind.
  StagedMessage(const HomeDir& inbox, const Message& message, bool deferred);
  ~StagedMessage();
  StagedMessage(const StagedMessage&) = delete;
  StagedMessage& operator=(const StagedMessage&) = delete;

  /// Makes the message visible under its waiting name and returns that name.
  /// Throws `ToolError` on failure (the temporary is then removed).
  std::string commit();

 private:
  const HomeDir& inbox_;
  std::string name_;
  std::string temp_;
  bool committed_ = false;
};

/// Puts `message` into `inbox` (staged, then committed at once). Returns the
/// waiting name. Throws `ToolError` on failure, leaving nothing behind.
std::string enqueue_message(const HomeDir& inbox, const Message& message, bool deferred);

/// The entries a poll may hand out now, oldest first: waiting messages and
/// claims whose owner process is gone (a zombie counts as gone), even if its
/// pid was reused (or is this process, which holds no claim between
/// batches). Names that are not messages are skipped; entries named like
/// messages are listed whatever they are, for the poll to set aside.
std::vector<MessageName> takeable_messages(const HomeDir& inbox);

/// Claims `name` for this process by renaming it to its claim name. Returns
/// the claim name, or nothing when another poll took it first. Throws
/// `ToolError` on any other failure.
std::optional<std::string> claim_message(const HomeDir& inbox, const MessageName& name);

/// A message file as read back: the message, or why it cannot be handed out.
struct ReadMessage {
  std::optional<Message> message;  ///< the message when it could be read
  std::string why_not;             ///< otherwise what is wrong with the entry
};

/// Largest message file read: a sender line and a body of the largest size.
inline constexpr std::size_t max_message_file = max_body_size + 1024;

/// Reads the claimed entry `claimed`. Anything but a regular file (a link, a
/// directory, a FIFO), a file over `max_message_file` bytes, one that cannot
/// be read, one whose first line is not a valid sender id, and one whose
/// body forges the reply marker (`forges_reply_marker`), gives `why_not`.
/// Never blocks and never throws for the entry's sake.
ReadMessage read_claimed(const HomeDir& inbox, const std::string& claimed);

/// Moves the claimed entry `claimed` (of message `base`) out of every
/// reader's view, to ".rejected.<base>", and says so in one line on standard
/// error with `why`. When it cannot be moved, says that instead; either way
/// the caller goes on with the next message.
void set_aside(const HomeDir& inbox, const std::string& claimed, const std::string& base,
               const std::string& why);

/// Throws a `ToolError` "NO_PERCH:<target>" with exit code 1 unless listener
/// `target` is registered.
void require_registered(const Home& home, const std::string& target);

/// Queues `message` for the registered listener `target` and notes its sender
/// in the target's received log: the message is first written in full under
/// a temporary name, then the sender logged, then the message made visible.
/// When any step fails nothing is queued, and the sender is logged only when
/// the message was written. A deferred message does not wake a waiting poll;
/// it is handed out with the next batch. Throws "NO_PERCH:<target>" (exit 1)
/// when the target is not registered, and refuses (exit 1) a body that
/// forges the reply marker.
void deliver_message(const Home& home, const std::string& target, const Message& message,
                     bool deferred);

/// Notes that listener `id` was sent a message by `from`: one line, the
/// sender id, appended to `veskery/<id>/received.log`. The log outlives the
/// message, so `reply` still finds the sender after a poll handed it out.
void record_received(const Home& home, const std::string& id, const std::string& from);

/// Whether listener `id` was ever sent a message by `from`.
bool has_received_from(const Home& home, const std::string& id, const std::string& from);

}  // namespace vesk
