#include "process/child.hpp"
#include "process/exchange_loop.hpp"

namespace process {

namespace {

// Ends a run at its time limit: its group is killed and its pipes closed
// before the wait, as a descendant may hold them open.
void stop_at_limit(Child& child, ExchangeSteps& exchange, RunOutput& output) {
  output.timed_out = true;
  child.kill();
  exchange.close_input();
  exchange.close_streams();
  output.status = child.wait();
}

// Kills the group and stops reading: what a held pipe would still bring is
// dropped, since whoever holds it may never let go.
void give_up_streams(Child& child, ExchangeSteps& exchange) {
  child.kill();
  exchange.close_streams();
}

}  // namespace

// Each exchange goes before its caller closes or hands back the input: on
// Windows it still has a write of it in flight until then.

RunOutput Child::communicate(std::string_view input, const RunLimits& limits) {
  RunOutput output;
  if (status_) output.status = *status_;
  std::optional<ExchangeClock::time_point> limit_at;
  if (limits.limit) limit_at = ExchangeClock::now() + *limits.limit;

  if (stdin_ && input.empty()) stdin_.reset();
  {
    const std::unique_ptr<ExchangeSteps> exchange = start_exchange(*this, output);
    switch (exchange_to_end(*exchange, input, limit_at, limits.output_grace)) {
      case ExchangeEnd::finished:
        break;
      case ExchangeEnd::limit_reached:
        stop_at_limit(*this, *exchange, output);
        finish_group();
        break;
      case ExchangeEnd::streams_held:
        output.stdout_left_open = static_cast<bool>(stdout_);
        output.stderr_left_open = static_cast<bool>(stderr_);
        give_up_streams(*this, *exchange);
        break;
    }
  }
  stdin_.reset();
  return output;
}

bool Child::read_until(RunOutput& sink, std::chrono::milliseconds timeout,
                       const std::function<bool(const RunOutput&)>& done) {
  const auto deadline = ExchangeClock::now() + timeout;
  OwnedHandle kept_stdin = std::move(stdin_);
  {
    const std::unique_ptr<ExchangeSteps> exchange = start_exchange(*this, sink);
    exchange_until(*exchange, [&] { return done(sink); }, deadline);
  }
  stdin_ = std::move(kept_stdin);
  return done(sink);
}

}  // namespace process
