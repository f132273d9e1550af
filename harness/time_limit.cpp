/*
 * Parses a "warn,critical" pair of millisecond limits, sorts elapsed times into bands and fails
 * cases in the critical one.
 */
#include "harness/time_limit.hpp"

#include <charconv>
#include <cstdint>

namespace harness {

namespace {

std::optional<std::chrono::milliseconds> parse_ms(std::string_view text) {
  std::uint32_t ms = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, ms);
  // The whole text must be digits that fit 32 bits: "100ms" stops early and is refused.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::optional<TimeThresholds> parse_time_thresholds(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto warn = parse_ms(text.substr(0, comma));
  // A second comma lands in this part and makes it fail to parse.
  const auto critical = parse_ms(text.substr(comma + 1));
  if (!warn || !critical || *warn > *critical) return std::nullopt;
  return TimeThresholds{*warn, *critical};
}

TimeBand time_band(std::chrono::duration<double> elapsed, const TimeThresholds& thresholds) {
  // Critical is tested first as it lies above warn; a time equal to a limit does not exceed it.
  if (elapsed > thresholds.critical) return TimeBand::critical;
  if (elapsed > thresholds.warn) return TimeBand::warn;
  return TimeBand::normal;
}

void enforce_time_limit(CaseResult& result, const TimeThresholds& thresholds) {
  // A failed case keeps its own failure kind.
  if (result.outcome != Outcome::ok) return;
  if (time_band(result.exec_time, thresholds) != TimeBand::critical) return;
  result.outcome = Outcome::failed;
  result.failure_kind = FailureKind::time_limit;
}

}  // namespace harness
