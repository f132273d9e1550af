#pragma once

// The loops that drive a child's exchange of bytes with the caller, the same
// on every system, over the steps each system's communicate source takes
// (how bytes move through its pipes and how an exit is seen).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "process/run_output.hpp"

namespace process {

class Child;

using ExchangeClock = std::chrono::steady_clock;

/// One child's exchange of bytes with its caller, as each system moves them.
/// The child's pipes it works on stay the child's; what it reads goes to the
/// RunOutput it was made for. Going, it lets go of what is in flight.
class ExchangeSteps {
 public:
  virtual ~ExchangeSteps() = default;
  /// Whether stdout or stderr is still open.
  virtual bool streams_open() const = 0;
  /// Whether the child's exit has been seen.
  virtual bool exited() const = 0;
  /// Moves what is ready (taking what it wrote off `input`), waiting at
  /// most until `deadline`; an exit it sees goes to the output, and ends
  /// the input.
  virtual void step(std::string_view& input, std::optional<ExchangeClock::time_point> deadline) = 0;
  /// Stops writing the input and closes the child's stdin.
  virtual void close_input() = 0;
  /// Stops reading, keeping what reads in flight had taken, and closes the
  /// child's stdout and stderr.
  virtual void close_streams() = 0;

 protected:
  explicit ExchangeSteps(RunOutput& sink) : sink_(sink) {}
  ExchangeSteps(const ExchangeSteps&) = delete;
  ExchangeSteps& operator=(const ExchangeSteps&) = delete;

  /// Takes the child's exit: nobody reads the input of a process that has
  /// ended.
  void record_exit(const ExitStatus& status) {
    sink_.status = status;
    close_input();
  }

  RunOutput& sink_;
};

/// The exchange over `child`'s pipes (its input made ready to be written
/// without blocking), its bytes and status going to `sink`: each system's
/// own. Throws std::system_error when the pipes cannot be set up.
std::unique_ptr<ExchangeSteps> start_exchange(Child& child, RunOutput& sink);

/// The earlier of two deadlines; none only when neither is set.
inline std::optional<ExchangeClock::time_point> earliest(
    std::optional<ExchangeClock::time_point> a, std::optional<ExchangeClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

/// How exchange_to_end came to its end.
enum class ExchangeEnd {
  finished,       ///< the child exited and both its streams ended
  limit_reached,  ///< the time limit passed first
  streams_held,   ///< a stream stayed open past the grace after the exit
};

/// Drives `exchange` until the child has exited and both its streams have
/// ended; or until `limit_at`; or until `grace` after its exit while a
/// stream stays open (a descendant holds it). The caller ends the child and
/// closes what is left.
template <class Exchange>
ExchangeEnd exchange_to_end(Exchange& exchange, std::string_view input,
                            std::optional<ExchangeClock::time_point> limit_at,
                            ExchangeClock::duration grace) {
  std::optional<ExchangeClock::time_point> grace_ends;
  while (exchange.streams_open() || !exchange.exited()) {
    if (limit_at && ExchangeClock::now() >= *limit_at) return ExchangeEnd::limit_reached;
    if (exchange.exited() && !grace_ends) grace_ends = ExchangeClock::now() + grace;
    if (grace_ends && ExchangeClock::now() >= *grace_ends) return ExchangeEnd::streams_held;
    exchange.step(input, earliest(limit_at, grace_ends));
  }
  return ExchangeEnd::finished;
}

/// Drives `exchange` with no input until `done()` holds, the child has
/// exited with its streams ended, or `deadline` passes; at least one step,
/// so that a deadline already past still takes what is there.
template <class Exchange, class Done>
void exchange_until(Exchange& exchange, const Done& done, ExchangeClock::time_point deadline) {
  std::string_view no_input;
  while (!done() && (exchange.streams_open() || !exchange.exited())) {
    exchange.step(no_input, deadline);
    if (ExchangeClock::now() >= deadline) return;
  }
}

}  // namespace process
