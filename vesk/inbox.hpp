#pragma once

// A listener's inbox: queueing a message (with its sender in the received
// log), listing what a poll may take, claiming, reading and setting aside.

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "vesk/faults.hpp"
#include "vesk/fd_io.hpp"
#include "vesk/home.hpp"
#include "vesk/message.hpp"

namespace vesk {

/// A message written in full under a temporary name in an inbox and flushed
/// to the device, not yet visible to any poll. `commit` renames it to its
/// waiting name; a staged message never committed is removed when it goes.
class StagedMessage {
 public:
  /// Writes `message` into `inbox` under a temporary name (a leading '.')
  /// and flushes it. Throws `ToolError` on failure, leaving nothing behind.
  /// `faults` may plan failures at "rename-noreplace", "linked" and
  /// "sync-inbox" for `commit`; both must outlive this.
  StagedMessage(const HomeDir& inbox, const Message& message, bool deferred,
                const FaultPlan& faults);
  ~StagedMessage();
  StagedMessage(const StagedMessage&) = delete;
  StagedMessage& operator=(const StagedMessage&) = delete;

  /// Makes the message visible under its waiting name, never in place of
  /// another entry, then flushes the inbox, so the message is on the device
  /// when this returns. Returns the waiting name. Throws `ToolError` on
  /// failure (the temporary is then removed); a failure once the message
  /// is renamed in (the flush) throws `unconfirmed_delivery`.
  std::string commit();

 private:
  const HomeDir& inbox_;
  const FaultPlan& faults_;
  bool deferred_;
  std::string temp_;
  bool committed_ = false;
};

/// Puts `message` into `inbox` (staged, then committed at once). Returns the
/// waiting name. Throws `ToolError` on failure, as `StagedMessage` does.
std::string enqueue_message(const HomeDir& inbox, const Message& message, bool deferred,
                            const FaultPlan& faults = FaultPlan());

/// The entries a poll may try to claim, oldest first: waiting messages and
/// claims (whether a claim's poll still lives is settled when claiming).
/// Names that are not messages are skipped; entries named like messages are
/// listed whatever they are, for the poll to set aside. Throws `ToolError`
/// when the inbox cannot be read.
std::vector<MessageName> takeable_messages(const HomeDir& inbox);

/// A message this poll holds: the entry under its claim name, open and
/// locked, so that every other poll sees the claim held for as long as this
/// one lives (see liveness.hpp).
struct Claim {
  std::string name;     ///< the claim name the entry has now
  Fd file;              ///< the entry, open and locked; none when it cannot be opened
  std::string why_not;  ///< for an entry that cannot be opened: why it is no message
};

/// Claims entry `name` for this poll: opens it, takes its lock, then renames
/// it to this poll's claim name. Returns nothing when another live poll holds
/// it or took it first. An entry that cannot be opened for what it is (a
/// link, a socket, an unreadable file) is claimed by the rename alone, to be
/// set aside. Throws `ToolError` on any other failure (too many open files,
/// an I/O error), leaving the entry as it was. `faults` may plan a failure
/// at "open-message".
std::optional<Claim> claim_message(const HomeDir& inbox, const MessageName& name,
                                   const FaultPlan& faults);

/// Whether claim `name` is held by no live poll (its poll ended, or it is
/// an entry no poll can lock), so that a poll may take it over. Throws
/// `ToolError` when that cannot be told.
bool is_claim_free(const HomeDir& inbox, const MessageName& name);

/// A claimed entry as read back: the message, why the entry cannot be handed
/// out, or the error that kept it from being read.
struct ReadMessage {
  std::optional<Message> message;  ///< the message when it could be read
  std::string why_not;             ///< what is wrong with the entry when it is no message
  std::error_code error;           ///< a failure of reading, not of the entry
};

/// Largest message file read: a sender line and a body of the largest size.
inline constexpr std::size_t max_message_file = max_body_size + 1024;

/// Reads the claimed entry. Anything but a regular file (a link, a
/// directory, a FIFO), a file over `max_message_file` bytes, one whose first
/// line is not a valid sender id, and one whose body forges the reply marker
/// (`forges_reply_marker`) gives `why_not`; a failure of the system (an I/O
/// error) gives `error`, and the entry is then a sound message still. Never
/// blocks.
ReadMessage read_claimed(const Claim& claim);

/// Gives a claimed message back under its waiting name `base`: the lock is
/// let go first, so the poll that the rename wakes can take it at once.
/// `faults` is handed to the rename (`HomeDir::move_new`).
std::error_code put_back(const HomeDir& inbox, Claim claim, const std::string& base,
                         const FaultPlan& faults);

/// Removes the claim of message `base` once its message is written. When it
/// cannot be removed it is renamed to `handed_out_prefix` + `base`, which no
/// poll hands out; either way that failure is thrown as a `ToolError`, so it
/// never goes unnoticed. `faults` may plan a failure at "remove-claim".
void remove_handed_out(const HomeDir& inbox, Claim claim, const std::string& base,
                       const FaultPlan& faults);

/// Moves the claimed entry (of message `base`) out of every reader's view,
/// to ".rejected.<base>", and says so in one line on standard error with
/// `why`. When it cannot be moved, says that instead; either way the caller
/// goes on with the next message.
void set_aside(const HomeDir& inbox, Claim claim, const std::string& base, const std::string& why);

/// Throws a `ToolError` "NO_PERCH:<target>" with exit code 1 unless listener
/// `target` is registered.
void require_registered(const Home& home, const std::string& target);

/// Queues `message` for the registered listener `target` and notes its sender
/// in the target's received log: the message is first written in full under
/// a temporary name, then the sender logged, then the message made visible;
/// each step is on the device before the next. When any step fails nothing
/// is queued; the sender is logged once the message is written, so a rename
/// that fails after that leaves a sender logged for a message never queued. A deferred message does
/// not wake a waiting poll; it is handed out with the next batch. Throws "NO_PERCH:<target>" (exit
/// 1) when the target is not registered, and refuses (exit 1) a body that forges the reply marker.
void deliver_message(const Home& home, const std::string& target, const Message& message,
                     bool deferred);

/// Notes that listener `id` was sent a message by `from`: one line, the
/// sender id, appended to `veskery/<id>/received.log`. The log outlives the
/// message, so `reply` still finds the sender after a poll handed it out.
void record_received(const Home& home, const std::string& id, const std::string& from);

/// Whether listener `id` was ever sent a message by `from`.
bool has_received_from(const Home& home, const std::string& id, const std::string& from);

}  // namespace vesk
