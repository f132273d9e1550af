#include "explore/model.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "frame/line_reader.hpp"

namespace explore {

namespace {

constexpr std::string_view list_hint = "No online listeners. Pass --all to include offline.";
// A body refused past this size is a refusal the contract allows.
constexpr std::size_t refusable_size = 64 * 1024;

bool contains(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

bool id_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string exit_text(const Observation& seen) {
  if (seen.timed_out) return "was killed at its limit";
  if (!seen.exit_code) return "ended without an exit code";
  return "exited " + std::to_string(*seen.exit_code);
}

// GCC 12 misjudges a one-character literal added to a temporary string
// (-Wrestrict), so the quote goes by append.
std::string in_backticks(const std::string& text) {
  std::string quoted(1, '`');
  quoted += text;
  quoted += '`';
  return quoted;
}

std::string tokens_text(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& token : tokens) text += (text.empty() ? "" : ", ") + token;
  return text;
}

// The poll's output with its line ends read as the cases read them: a "\r"
// before a "\n" is no part of the line.
std::string plain_lines(std::string_view out) {
  std::string text;
  text.reserve(out.size());
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    const std::size_t length = end == std::string_view::npos ? out.size() : end + 1;
    text += frame::without_line_end(out.substr(0, length));
    if (end != std::string_view::npos) text += '\n';
    out.remove_prefix(length);
  }
  return text;
}

// Whether `out` ends inside `body`, which begins at `at`: what a poll killed
// at its limit while it wrote the body leaves.
bool ends_inside(const std::string& out, std::size_t at, const std::string& body) {
  return at != std::string::npos && out.size() - at <= body.size() &&
         body.compare(0, out.size() - at, out, at) == 0;
}

}  // namespace

bool has_marker(const std::string& text, const std::string& prefix, const std::string& id) {
  const std::string marker = prefix + id;
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + 1)) {
    const std::size_t end = at + marker.size();
    if (end == text.size() || !id_char(text[end])) return true;
  }
  return false;
}

Model::Model(std::vector<std::string> ids, TimingBounds bounds) : bounds_(bounds) {
  for (std::string& id : ids) listeners_[std::move(id)] = Listener::never;
}

Model::Listener Model::state(const std::string& id) const {
  const auto found = listeners_.find(id);
  return found == listeners_.end() ? Listener::never : found->second;
}

bool Model::has_finding() const {
  return std::any_of(remarks_.begin(), remarks_.end(),
                     [](const Remark& remark) { return remark.severity == Severity::finding; });
}

std::vector<std::string> Model::running_polls() const {
  std::vector<std::string> ids;
  for (const auto& [id, poll] : polls_) ids.push_back(id);
  return ids;
}

// Messages that waited when it started and are no longer required (after a
// stop, a second setup or cleanup-session, or deferred) may end it or not.
bool Model::owes_end(const Poll& poll) {
  return !poll.required.empty() || poll.waker || !poll.burst.empty() || poll.must_end;
}

bool Model::expects_end(const std::string& id) const {
  const auto poll = polls_.find(id);
  return poll != polls_.end() && owes_end(poll->second);
}

bool Model::allows(const Step& step) const {
  const bool polled = polls_.count(step.id) > 0;
  switch (step.kind) {
    case StepKind::poll_foreground:
      return !polled && state(step.id) == Listener::up && !waiting(step.id, true).empty();
    case StepKind::poll_background:
      return !polled && (step.with_setup || state(step.id) == Listener::up);
    case StepKind::await_poll:
      return polled;
    case StepKind::burst:
      return polled && state(step.id) == Listener::up;
    case StepKind::setup:
    case StepKind::stop:
    case StepKind::stop_all:
    case StepKind::cleanup_session:
      // What a running poll does when its listener goes is not the
      // contract's, so no listener changes while one runs.
      return polls_.empty();
    default:
      return true;
  }
}

void Model::add(Severity severity, std::string kind, std::string text) {
  remarks_.push_back(Remark{severity, std::move(kind), std::move(text), step_});
}

// After a stop or a second setup, what waited for the listener may be gone.
void Model::reset(const std::string& id) {
  for (auto& [token, known] : known_) {
    if (known.to == id) known.required = false;
  }
}

void Model::reset_all(Listener to) {
  for (auto& [id, listener] : listeners_) {
    if (listener != Listener::never) listener = to;
  }
  for (auto& [token, known] : known_) known.required = false;
}

std::vector<std::string> Model::waiting(const std::string& id, bool required_only) const {
  std::vector<std::string> tokens;
  for (const auto& [token, known] : known_) {
    if (known.to == id && !known.handed && (known.required || !required_only)) {
      tokens.push_back(token);
    }
  }
  return tokens;
}

void Model::remember(const Step& step, const Message& message, const std::string& to,
                     bool required) {
  std::string body = body_of(message);
  body.pop_back();
  const std::string marker =
      step.kind == StepKind::reply ? std::string() : "__REPLY_TO__:" + message.from;
  known_[message.token] = Known{message, to, std::move(body), marker, required, false, step_};
}

void Model::check_exit(const Observation& seen, int expected, const std::string& what) {
  if (!seen.timed_out && seen.exit_code == expected) return;
  add(Severity::finding, "exit", what + " " + exit_text(seen) + ", not " + std::to_string(expected));
}

void Model::check_marker(const Observation& seen, const std::string& marker,
                         const std::string& what) {
  const auto colon = marker.find(':');
  if (has_marker(seen.err, marker.substr(0, colon + 1), marker.substr(colon + 1))) return;
  if (contains(seen.out, marker)) {
    add(Severity::finding, "marker", what + " wrote " + marker + " to stdout, not stderr");
    return;
  }
  add(Severity::finding, "marker", what + " wrote no " + marker + " to stderr");
}

void Model::check_ended(const Observation& seen, const std::string& what) {
  if (seen.timed_out) add(Severity::finding, "never ended", what + " did not end within its limit");
}

void Model::observe(std::size_t index, const Step& step, const Observation& seen) {
  step_ = index;
  const std::string what = in_backticks(describe(step));
  switch (step.kind) {
    case StepKind::setup:
      on_setup(step, seen);
      break;
    case StepKind::stop:
      check_ended(seen, what);
      check_marker(seen, "STOPPED:" + step.id, what);
      reset(step.id);
      if (state(step.id) != Listener::never) listeners_[step.id] = Listener::down;
      break;
    case StepKind::stop_all:
      check_exit(seen, 0, what);
      check_marker(seen, "STOPPED:all", what);
      reset_all(Listener::down);
      break;
    case StepKind::deliver:
      on_deliver(step, step.messages.front(), seen);
      break;
    case StepKind::burst:
      for (std::size_t part = 0; part < step.messages.size() && part < seen.parts.size(); ++part) {
        on_deliver(step, step.messages[part], seen.parts[part]);
      }
      break;
    case StepKind::send:
    case StepKind::send_deferred:
      on_send(step, seen);
      break;
    case StepKind::reply:
      on_reply(step, seen);
      break;
    case StepKind::poll_foreground:
      on_poll_foreground(step, seen);
      break;
    case StepKind::poll_background:
      on_poll_background(step, seen);
      break;
    case StepKind::await_poll:
      on_await(step, seen);
      break;
    case StepKind::list:
    case StepKind::session_resume:
    case StepKind::cleanup_session:
      on_quiet_command(step, seen);
      break;
  }
  previous_ = step.kind;
}

void Model::on_setup(const Step& step, const Observation& seen) {
  const std::string what = "`setup " + step.id + "`";
  check_exit(seen, 0, what);
  check_marker(seen, "READY:" + step.id, what);
  if (!seen.ready_entry) {
    add(Severity::finding, "marker", what + " left no ready entry for " + step.id);
  }
  reset(step.id);
  listeners_[step.id] = Listener::up;
  ever_set_up_ = true;
}

// A delivery to a set-up id is confirmed; to an id never set up, refused.
// What a confirmed message then must do depends on the poll, if any.
void Model::on_deliver(const Step& step, const Message& message, const Observation& seen) {
  const std::string what = "`deliver " + step.id + " " + message.from + "`";
  const bool sent = has_marker(seen.err, "SENT:", step.id) && seen.exit_code == 0;
  const Listener listener = state(step.id);
  check_ended(seen, what);
  if (listener == Listener::never) {
    check_exit(seen, 1, what);
    check_marker(seen, "NO_PERCH:" + step.id, what);
  } else if (listener == Listener::up && !sent) {
    if (message.size > refusable_size && seen.exit_code != 0 && !contains(seen.err, "SENT:")) {
      add(Severity::note, "size", what + " refused a body of " +
                                      std::to_string(body_of(message).size()) + " bytes");
      return;
    }
    check_exit(seen, 0, what);
    check_marker(seen, "SENT:" + step.id, what);
  }
  if (!sent) return;
  const bool required = listener == Listener::up;
  remember(step, message, step.id, required);
  auto poll = polls_.find(step.id);
  if (poll == polls_.end() || !required) return;
  if (step.kind == StepKind::burst) {
    poll->second.burst.push_back(message.token);
  } else if (poll->second.idle && !poll->second.waker && poll->second.burst.empty()) {
    poll->second.waker = message.token;
    poll->second.waker_step = step_;
  } else {
    // It may have ended with what came before; if not, this wakes it or its
    // first look finds it.
    poll->second.must_end = true;
  }
}

// A send is confirmed by its exit code; its body is owed only to a poll that
// waits for it (and, once a normal send wakes it, the deferred ones before).
void Model::on_send(const Step& step, const Observation& seen) {
  const Message& message = step.messages.front();
  const std::string what = in_backticks(describe(step));
  check_ended(seen, what);
  const bool up = state(step.id) == Listener::up;
  if (up) check_exit(seen, 0, what);
  if (seen.timed_out || seen.exit_code != 0) return;
  auto poll = polls_.find(step.id);
  const bool waiting_poll = up && poll != polls_.end() && poll->second.idle &&
                            !poll->second.waker && poll->second.burst.empty();
  const bool wakes = waiting_poll && step.kind == StepKind::send;
  remember(step, message, step.id, wakes);
  if (wakes) {
    poll->second.waker = message.token;
    poll->second.waker_step = step_;
  } else if (waiting_poll && !poll->second.ready) {
    // Its first look may find the deferred message and end with it, or it
    // may wait on: it may end, but nothing obliges it to.
    poll->second.idle = false;
  } else if (waiting_poll) {
    poll->second.deferred.push_back(message.token);
  }
}

void Model::on_reply(const Step& step, const Observation& seen) {
  const std::string what = in_backticks(describe(step));
  check_ended(seen, what);
  if (!contains(seen.err, "REPLIED:") && !contains(seen.err, "NO_MESSAGES:")) {
    add(Severity::finding, "marker", what + " wrote neither REPLIED: nor NO_MESSAGES: to stderr");
  }
  if (contains(seen.err, "REPLIED:")) remember(step, step.messages.front(), step.id, false);
}

// Every message the poll's output names: misrouted when it was for another
// id, cut or changed when its token shows without its whole body. Gives the
// tokens handed out for `id`.
std::vector<std::string> Model::scan(const std::string& id, const std::string& written,
                                     bool killed) {
  const std::string out = plain_lines(written);
  std::vector<std::string> found;
  for (auto& [token, known] : known_) {
    const bool whole = contains(out, known.body) ||
                       (!known.marker.empty() && has_marker(out, known.marker, ""));
    const bool named = whole || contains(out, "tok:" + token);
    if (!named) continue;
    if (known.to != id) {
      add(Severity::finding, "misrouted",
          "the poll on " + id + " handed out " + token + ", a message for " + known.to);
      continue;
    }
    if (!contains(out, known.body) && contains(out, "tok:" + token)) {
      if (killed && ends_inside(out, out.rfind("tok:" + token), known.body)) {
        add(Severity::note, "cut",
            "the poll on " + id + " was killed at its limit while it handed out " + token);
      } else {
        add(Severity::finding, "corrupted",
            "the poll on " + id + " handed out " + token + " (" +
                std::to_string(known.body.size() + 1) + " bytes) cut or changed");
        continue;
      }
    }
    if (known.handed) add(Severity::note, "again", "the poll on " + id + " handed out " + token + " again");
    known.handed = true;
    found.push_back(token);
  }
  return found;
}

void Model::require(const std::string& id, const std::vector<std::string>& tokens,
                    const std::vector<std::string>& found, const std::string& what) {
  std::vector<std::string> missing;
  for (const std::string& token : tokens) {
    if (std::find(found.begin(), found.end(), token) == found.end()) missing.push_back(token);
  }
  if (missing.empty()) return;
  add(Severity::finding, "lost",
      what + " did not hand out " + tokens_text(missing) + ", confirmed for " + id);
  for (const std::string& token : missing) {
    auto known = known_.find(token);
    // Told once: it counts as gone.
    if (known != known_.end()) known->second.required = false;
  }
}

void Model::on_poll_foreground(const Step& step, const Observation& seen) {
  const std::string what = in_backticks(describe(step));
  if (step.with_setup) reset(step.id);
  const std::vector<std::string> owed = waiting(step.id, true);
  const std::vector<std::string> found = scan(step.id, seen.out, seen.timed_out);
  if (seen.timed_out) {
    if (owed.empty()) {
      add(Severity::note, "never ended", what + " waited on after a second setup");
    } else {
      add(Severity::finding, "never ended",
          what + " did not end within its limit while " + tokens_text(owed) + " waited");
    }
  } else if (!owed.empty() || !found.empty()) {
    check_exit(seen, 0, what);
  }
  require(step.id, owed, found, what);
}

void Model::on_poll_background(const Step& step, const Observation& seen) {
  const std::string what = in_backticks(describe(step));
  if (step.with_setup) {
    reset(step.id);
    // Until it says READY, its registration may be still to come: a listener
    // that was not up may refuse what comes, and what waits for it then may
    // be gone, as after a second setup.
    listeners_[step.id] = seen.registered_after ? Listener::up : Listener::unknown;
    ever_set_up_ = true;
    check_registration(step, seen, what);
  }
  Poll poll;
  poll.required = waiting(step.id, true);
  poll.idle = waiting(step.id, false).empty();
  // Only a poll --setup says READY; a plain one is never known to wait.
  poll.ready = step.with_setup && seen.registered_after.has_value();
  poll.started = step_;
  polls_[step.id] = std::move(poll);
}

// A READY line may come late, inside a longer line or only at the poll's
// end (the cases give it a fixed settle time and go on): without it, the
// ready entry shows the listener registered.
void Model::check_registration(const Step& step, const Observation& seen,
                               const std::string& what) {
  const double bound = bounds_.registration;
  if (seen.registration_waived) {
    // Not waited for: nothing to judge.
  } else if (seen.registered_after && *seen.registered_after > bound * bounds_.finding_factor) {
    add(Severity::finding, "registration",
        what + " registered after " + std::to_string(*seen.registered_after) + " s");
  } else if (seen.registered_after && *seen.registered_after > bound) {
    add(Severity::note, "registration",
        what + " registered after " + std::to_string(*seen.registered_after) + " s");
  } else if (!seen.registered_after && seen.ready_entry) {
    add(Severity::note, "registration",
        what + " said no READY:" + step.id + " while it was waited for; its ready entry is there");
  } else if (!seen.registered_after) {
    add(Severity::finding, "registration",
        what + " neither said READY:" + step.id + " nor left a ready entry");
  }
}

void Model::check_timing(const Poll& poll, const Observation& seen) {
  if (!seen.since_previous || seen.timed_out) return;
  const double since = *seen.since_previous;
  if (poll.waker && poll.waker_step + 1 == step_ && since > bounds_.wake) {
    add(Severity::note, "wake", "the poll ended " + std::to_string(since) +
                                    " s after the message that woke it");
  }
  const bool deferred_only = poll.idle && !poll.waker && poll.burst.empty() &&
                             !poll.deferred.empty() && previous_ == StepKind::send_deferred;
  if (deferred_only && since < bounds_.deferred_quiet / bounds_.finding_factor) {
    add(Severity::finding, "wake", "a deferred send woke the waiting poll at once");
  } else if (deferred_only) {
    add(Severity::note, "wake", "the poll ended with only deferred messages sent");
  }
}

// The poll owes what waited when it started, the message that woke it with
// the deferred ones before it, and at least one of a burst; the rest of a
// burst or what came after the wake may wait for the next poll.
void Model::on_await(const Step& step, const Observation& seen) {
  const Poll poll = polls_[step.id];
  polls_.erase(step.id);
  const std::string what = "the poll on " + step.id + " (started at step " +
                           std::to_string(poll.started + 1) + ")";
  const bool owed_end = owes_end(poll);
  const std::vector<std::string> found = scan(step.id, seen.out, seen.timed_out);
  if (seen.timed_out && owed_end) {
    add(Severity::finding, "never ended", what + " did not end within its limit after it was woken");
  } else if (seen.timed_out && !poll.idle) {
    add(Severity::note, "never ended",
        what + " waited on, though messages it was not owed (sent before a stop, a second "
               "setup or cleanup-session, or deferred) waited");
  } else if (!seen.timed_out && (owed_end || !found.empty())) {
    check_exit(seen, 0, what);
  }
  check_timing(poll, seen);
  std::vector<std::string> owed = poll.required;
  if (poll.waker) {
    owed.push_back(*poll.waker);
    owed.insert(owed.end(), poll.deferred.begin(), poll.deferred.end());
  }
  require(step.id, owed, found, what);
  const bool burst_taken = std::any_of(poll.burst.begin(), poll.burst.end(), [&](const auto& t) {
    return std::find(found.begin(), found.end(), t) != found.end();
  });
  if (poll.idle && !poll.waker && !poll.burst.empty() && !burst_taken) {
    add(Severity::finding, "lost",
        what + " handed out none of " + tokens_text(poll.burst) + ", delivered while it waited");
  }
}

void Model::on_quiet_command(const Step& step, const Observation& seen) {
  const std::string what = in_backticks(describe(step));
  check_ended(seen, what);
  if (!ever_set_up_) {
    check_exit(seen, 0, what);
    if (step.kind == StepKind::list && !seen.out.empty()) {
      add(Severity::finding, "marker", what + " with no listener wrote to stdout");
    }
    if (step.kind == StepKind::list && !contains(seen.err, std::string(list_hint))) {
      add(Severity::finding, "marker", what + " with no listener wrote no hint to stderr");
    }
  }
  if (step.kind == StepKind::cleanup_session) reset_all(Listener::unknown);
}

}  // namespace explore
