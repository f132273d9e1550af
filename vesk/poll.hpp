#pragma once

#include <string>

#include "vesk/home.hpp"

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
/// waits on inotify for a normal message to arrive (a deferred one does not
/// wake it) and, when a normal message is waiting, hands out everything
/// waiting again, oldest first. Each
/// message is written as its body, a line feed when the body does not end in
/// one, and the line "__REPLY_TO__:<from>", then flushed.
///
/// A message is claimed (renamed to a claim name carrying this pid) before it
/// is written and removed only once written, so two polls never hand out one
/// message and a poll that dies loses none: claims of dead polls are taken
/// over by the next one.
///
/// Returns 0 when the listener is stopped (its ready marker removed) or, with
/// `once`, after the first batch. Throws `ToolError` when writing standard
/// output fails; the message being written then stays claimed for the next
/// poll.
int run_poll(const Home& home, const std::string& id, const PollOptions& options);

}  // namespace vesk
