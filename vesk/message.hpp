#pragma once

// One message as it is kept: file names (waiting, claimed, with the
// claiming poll's id), content, and the reply marker of a poll's output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/native.hpp"

namespace vesk {

/// Largest message body accepted, in bytes (16 MiB).
inline constexpr std::size_t max_body_size = 16u * 1024u * 1024u;

/// How one message is kept: one file in the listener's inbox.
///
/// File names:
///   waiting:   "<time>-<pid>-<seq>-<kind>.msg"
///              <time> nanoseconds since the epoch, 20 digits; <pid> the
///              writer's pid, 10 digits; <seq> a per-writer counter, 6 digits;
///              <kind> "n" for a normal message, "d" for a deferred one.
///              Names sort by arrival, so a byte-wise sort is oldest first.
///   writing:   ".<anything>" (a leading dot); never read, never handed out.
///   claimed:   "<waiting name>.claim.<pid>" while a poll hands it out; <pid>
///              names that poll for people and for an early wake-up only: the
///              poll holds a lock on the file while it lives (liveness.hpp),
///              and that lock alone says whether the claim is still held.
///              Earlier versions wrote "<waiting name>.claim.<pid>.<ticks>".
///
/// Content: the sender id, one line feed, then the body byte for byte
/// (any bytes, possibly empty, at most `max_body_size`).
struct MessageName {
  std::string base;               ///< the waiting name, also the sort key
  std::string entry;              ///< the file's name as found (`base` or a claim name)
  bool deferred = false;          ///< kind "d": does not wake a waiting poll
  std::optional<ProcessId> claimer;   ///< the claiming poll's pid, for a claim name
};

/// The start of the line that names a message's sender after its body in a
/// poll's output.
inline constexpr std::string_view reply_marker = "__REPLY_TO__:";

/// Whether `body` holds a line that begins with `reply_marker`: such a body
/// would show a reader a sender, or a message boundary, that was never
/// sent, so it is refused when sent and set aside when found in an inbox.
bool forges_reply_marker(std::string_view body);

/// A message's sender and body.
struct Message {
  std::string from;  ///< the sender's id
  std::string body;  ///< the body, byte for byte
};

/// A fresh waiting name for a message written now by this process.
std::string new_message_name(bool deferred);

/// Reads an inbox file name; nothing for names that are not messages
/// (temporaries and anything else).
std::optional<MessageName> parse_message_name(std::string_view file_name);

/// The claim name of `base` for the poll with pid `claimer`.
std::string claim_name(const std::string& base, ProcessId claimer);

/// The file content of a message.
std::string encode_message(const Message& message);

/// Reads file content back; nothing when it has no sender line.
std::optional<Message> decode_message(std::string_view content);

}  // namespace vesk
