#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "harness/result.hpp"

namespace harness {

/// The environment variable that sets the time thresholds of a case:
/// "WARN_MS,CRITICAL_MS".
inline constexpr std::string_view time_thresholds_variable = "NATIVE_VESK_TEST_TIME_INTEGRATION";

/// When a case's run time is worth a warning, and when it is too long.
struct TimeThresholds {
  std::chrono::milliseconds warn;
  std::chrono::milliseconds critical;
};

/// The thresholds when the environment sets none. The warning is well above
/// what any case of the suite takes on a loaded two-core machine (the
/// longest, the deferred send case, waits 2 s by design and takes about
/// 2.2 s on an idle machine; the others take well under 1 s). A case past the
/// critical time is stuck rather than slow: it is longer than a background
/// poll's own 10 s bound plus every fixed wait of a case, with room for
/// process starts slowed several times over.
inline constexpr TimeThresholds default_time_thresholds{std::chrono::seconds(8),
                                                        std::chrono::seconds(30)};

/// How a run time compares with the thresholds.
enum class TimeBand { normal, warn, critical };

/// Reads "WARN_MS,CRITICAL_MS": two decimal millisecond counts, the warning
/// not above the critical time. Nothing when malformed.
std::optional<TimeThresholds> parse_time_thresholds(std::string_view text);

/// Where `elapsed` lies: past the critical time, past the warning, or neither.
TimeBand time_band(std::chrono::duration<double> elapsed, const TimeThresholds& thresholds);

/// Fails `result` as "time limit exceeded" when it passed but ran past the
/// critical time; a case that failed otherwise keeps its own failure.
void enforce_time_limit(CaseResult& result, const TimeThresholds& thresholds);

}  // namespace harness
