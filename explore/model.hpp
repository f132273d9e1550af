#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "explore/sequence.hpp"

namespace explore {

// The tool's contract as a state machine over a sequence's steps. It keeps
// every state a loose answer allows, and finds fault only where no allowed
// state is left; what the contract leaves open is at most a note.

/// What one step did, as the executor saw it.
struct Observation {
  /// The exit code; none when the tool had none (killed).
  std::optional<int> exit_code;
  std::string out;
  std::string err;
  /// The step's limit passed first: the tool was killed.
  bool timed_out = false;
  /// setup: whether the listener's ready entry exists after it; poll
  /// --setup in the background: whether it existed when its READY line was
  /// no longer waited for.
  bool ready_entry = false;
  /// poll --setup in the background: seconds until its stderr said
  /// "READY:<id>"; none when it did not while it was waited for.
  std::optional<double> registered_after;
  /// poll in the background: its READY line was not waited for, as messages
  /// waited for it (a poll may hand them out before it says so, and block
  /// on a full stdout that is read only when it ends).
  bool registration_waived = false;
  /// await_poll: seconds from the end of the step before it to the poll's
  /// end as seen.
  std::optional<double> since_previous;
  /// burst: one observation per delivery, in the order of its messages.
  std::vector<Observation> parts;
};

enum class Severity { finding, note };

/// Something the model saw: a finding (no allowed state is left) or a note
/// (allowed, but worth telling).
struct Remark {
  Severity severity = Severity::note;
  /// What kind: "lost", "misrouted", "corrupted", "never ended", "marker",
  /// "exit", "registration", "wake", "order", "size", "again", "cut".
  std::string kind;
  std::string text;
  /// The step it was seen at (index in the sequence's steps).
  std::size_t step = 0;
};

/// The bounds the contract gives the tool's timing, and how far past them a
/// step may go under load before it is a finding rather than a note.
struct TimingBounds {
  double registration = 0.5;
  double wake = 2.0;
  double deferred_quiet = 1.5;
  double finding_factor = 5.0;
};

class Model {
 public:
  explicit Model(std::vector<std::string> ids, TimingBounds bounds = {});

  /// Whether the step's preconditions hold now; a step that does not meet
  /// them is not run.
  bool allows(const Step& step) const;
  /// Takes what step `index` did.
  void observe(std::size_t index, const Step& step, const Observation& seen);
  /// Whether a poll on `id` running in the background must end (a message
  /// woke it or a required one waited for it).
  bool expects_end(const std::string& id) const;
  /// Whether messages (owed or not) wait for `id`.
  bool messages_wait(const std::string& id) const { return !waiting(id, false).empty(); }
  /// Whether a background poll is running.
  bool poll_running() const { return !polls_.empty(); }
  /// The ids of the polls running in the background.
  std::vector<std::string> running_polls() const;

  const std::vector<Remark>& remarks() const { return remarks_; }
  bool has_finding() const;

 private:
  enum class Listener { never, up, down, unknown };
  struct Known {
    Message message;
    std::string to;
    std::string body;  // without its last line feed
    std::string marker;  // "__REPLY_TO__:<from>"; empty for a reply
    bool required = false;
    bool handed = false;
    std::size_t step = 0;
  };
  struct Poll {
    // Nothing waited when it started and no deferred message came before it
    // said READY: it surely waits, so the next message wakes it.
    bool idle = false;
    // It said it was ready: a deferred message after that found it waiting.
    bool ready = false;
    std::vector<std::string> required;
    std::optional<std::string> waker;
    std::size_t waker_step = 0;
    std::vector<std::string> deferred;
    std::vector<std::string> burst;
    // A required message came while it ran but after what it may have ended
    // with: it ends, with that message or without.
    bool must_end = false;
    std::size_t started = 0;
  };

  // Whether something required obliges the poll to end.
  static bool owes_end(const Poll& poll);
  Listener state(const std::string& id) const;
  void add(Severity severity, std::string kind, std::string text);
  void reset(const std::string& id);
  void reset_all(Listener to);
  std::vector<std::string> waiting(const std::string& id, bool required_only) const;
  void remember(const Step& step, const Message& message, const std::string& to, bool required);
  void check_exit(const Observation& seen, int expected, const std::string& what);
  void check_marker(const Observation& seen, const std::string& marker, const std::string& what);
  void check_ended(const Observation& seen, const std::string& what);
  void on_setup(const Step& step, const Observation& seen);
  void on_deliver(const Step& step, const Message& message, const Observation& seen);
  void on_send(const Step& step, const Observation& seen);
  void on_reply(const Step& step, const Observation& seen);
  void on_poll_foreground(const Step& step, const Observation& seen);
  void on_poll_background(const Step& step, const Observation& seen);
  void on_await(const Step& step, const Observation& seen);
  void on_quiet_command(const Step& step, const Observation& seen);
  std::vector<std::string> scan(const std::string& id, const std::string& out, bool killed);
  void require(const std::string& id, const std::vector<std::string>& tokens,
               const std::vector<std::string>& found, const std::string& what);
  void check_registration(const Step& step, const Observation& seen, const std::string& what);
  void check_timing(const Poll& poll, const Observation& seen);

  TimingBounds bounds_;
  std::map<std::string, Listener> listeners_;
  std::map<std::string, Known> known_;
  std::map<std::string, Poll> polls_;
  std::vector<Remark> remarks_;
  std::size_t step_ = 0;
  std::optional<StepKind> previous_;
  bool ever_set_up_ = false;
};

/// Whether `text` holds `prefix` + `id` as a whole marker: not followed by
/// another letter or digit of a longer id.
bool has_marker(const std::string& text, const std::string& prefix, const std::string& id);

}  // namespace explore
