#pragma once

// The loops that drive a child's exchange of bytes with the caller, the same
// on every system, over the steps each system's communicate source takes
// (how bytes move through its pipes and how an exit is seen).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace process {

class Child;
struct RunOutput;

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
  /// most until `deadline`.
  virtual void step(std::string_view& input, std::optional<ExchangeClock::time_point> deadline) = 0;
  /// Ends the child at its time limit.
  virtual void stop_at_limit() = 0;
  /// Stops reading streams a descendant holds open.
  virtual void give_up_streams() = 0;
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

/// Drives `exchange` until the child has exited and both its streams have
/// ended; or until `limit_at`, when the child is ended at its limit; or
/// until `grace` after its exit while a stream stays open (a descendant
/// holds it), when the streams are given up.
template <class Exchange>
void exchange_to_end(Exchange& exchange, std::string_view input,
                     std::optional<ExchangeClock::time_point> limit_at,
                     ExchangeClock::duration grace) {
  std::optional<ExchangeClock::time_point> grace_ends;
  while (exchange.streams_open() || !exchange.exited()) {
    if (limit_at && ExchangeClock::now() >= *limit_at) {
      exchange.stop_at_limit();
      return;
    }
    if (exchange.exited() && !grace_ends) grace_ends = ExchangeClock::now() + grace;
    if (grace_ends && ExchangeClock::now() >= *grace_ends) {
      exchange.give_up_streams();
      return;
    }
    exchange.step(input, earliest(limit_at, grace_ends));
  }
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
