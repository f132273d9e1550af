#include "process/child.hpp"
#include "process/exchange_loop.hpp"

namespace process {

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
    exchange_to_end(*exchange, input, limit_at, limits.output_grace);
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
