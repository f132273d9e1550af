#pragma once

// Serving a listener's inbox on standard output.

#include <string>

#include "vesk/home.hpp"
#include "vesk/message.hpp"

namespace vesk {

/// How a poll behaves.
struct PollOptions {
  bool once = false;   ///< end after the first batch that handed out anything
  bool setup = false;  ///< register the listener under this poll's pid first
};

/// Serves listener `id` on standard output. With `setup` it registers the
/// listener under this process's pid and says "READY:<id>" once it is
/// watching the inbox and has handed out what was waiting there (so anything
/// sent after "READY" is seen by a wake-up, never by that first look);
/// otherwise the listener must be registered already ("NO_PERCH:<id>",
/// exit 1, when it is not).
///
/// Hands out everything already waiting, deferred messages included, then
/// waits on a change notification (inotify; ReadDirectoryChangesW on
/// Windows) for a normal message to arrive (a deferred one does not
/// wake it) and, when a normal message is waiting, hands out everything
/// waiting again, oldest first, each as `poll_output` gives it.
///
/// A message is claimed (renamed to a claim name carrying this poll's pid
/// and start time) before it is written and removed once written, so one
/// live poll hands a message out once and two polls never both claim it.
/// A poll that cannot write its message puts it back under its waiting
/// name, which wakes the other polls of the listener; a claim whose poll
/// died is taken over by a serving poll as soon as that poll ends (watched
/// through a pidfd), without waiting for a new message. Delivery is at
/// least once: a poll killed after its write reached the pipe but before it
/// removed its claim leaves the message to be handed out again.
///
/// When the inbox (or the listener's directory) is removed or replaced while
/// the listener stays registered, the poll watches and serves the new one
/// as soon as it exists; when the listener is no longer registered it ends.
///
/// Returns 0 when the listener is stopped (its ready marker removed) or, with
/// `once`, after the first batch. Throws `ToolError` when writing standard
/// output fails.
int run_poll(const Home& home, const std::string& id, const PollOptions& options);

/// How a poll writes one message: its body, a line feed when the body does
/// not end in one, and the line "__REPLY_TO__:<from>".
std::string poll_output(const Message& message);

}  // namespace vesk
