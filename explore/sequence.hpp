#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace explore {

// The steps an exploration drives the tool through, and the messages they
// carry: plain data, made by the generator, run by the executor, judged by
// the model and cut down by the shrinker.

/// One message: its unique sender id (so that "__REPLY_TO__:<from>" names
/// it), its unique token (on the body's first line) and the body's size.
struct Message {
  std::string from;
  std::string token;
  std::size_t size = 0;
};

/// The body of `message`: a first line "tok:<token>", then numbered lines of
/// 64 bytes that carry the token, every line ending in a line feed. Always
/// the same bytes for the same message.
std::string body_of(const Message& message);

/// The shell command that writes body_of(message) to its stdout (awk), for
/// a transcript whose runs take bodies too long to quote.
std::string body_command(const Message& message);

enum class StepKind {
  setup,            // setup <id>
  stop,             // stop <id>
  stop_all,         // stop --all
  deliver,          // deliver <id> <from>, the body on stdin
  send,             // send <id> <from>
  send_deferred,    // send <id> <from> --deferred
  reply,            // reply <id> <other>, the body on stdin
  poll_foreground,  // poll <id> [--setup] --once, run to its end
  poll_background,  // poll <id> [--setup] --once, left running
  await_poll,       // the end of the background poll on <id>
  burst,            // several deliveries to <id> at once
  list,             // list
  session_resume,   // session-resume
  cleanup_session,  // cleanup-session
};

/// One step of a sequence.
struct Step {
  StepKind kind = StepKind::list;
  /// The listener the step is about (the target of a message); empty for
  /// the steps about no listener.
  std::string id;
  /// `reply`: the replying listener's own id.
  std::string other;
  /// Polls: whether they register their id themselves (--setup).
  bool with_setup = false;
  /// The message of deliver, send and reply; the messages of a burst.
  std::vector<Message> messages;
};

/// A generated sequence: its seed and number in the run, its ids and steps.
struct Sequence {
  std::uint64_t seed = 0;
  std::size_t number = 0;
  std::vector<std::string> ids;
  std::vector<Step> steps;
};

/// Whether `sequence` has a step that runs tools at the same time.
bool is_concurrent(const std::vector<Step>& steps);

/// The step as a short line: "deliver ab (s00003, 4108 bytes)".
std::string describe(const Step& step);

/// The tool's arguments for a step of one message or none (not a burst,
/// not await_poll).
std::vector<std::string> step_args(const Step& step);

}  // namespace explore
