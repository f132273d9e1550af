#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/console.hpp"
#include "harness/result.hpp"

namespace harness {

/// The "\nrunning N tests\n" heading of a run report; with a seed,
/// "\nrunning N tests (shuffle seed: S)\n".
std::string running_heading(std::size_t count, std::optional<std::uint64_t> shuffle_seed);

/// `elapsed` in seconds with three decimals and a '.', whatever the locale.
std::string seconds_3(std::chrono::duration<double> elapsed);

/// A section of the report after the run (`title` is "failures" or
/// "successes"): the title, the output of each of `results` that has output
/// (in the given order), the title again and every name, sorted.
std::string results_section(std::string_view title, std::span<const CaseResult* const> results);

/// The blank line, "test result: ..." summary line and closing blank line.
std::string summary_line(const Tally& counts, std::size_t filtered_out,
                         std::chrono::duration<double> elapsed, const Console& console);

/// The line that says a case is still running after `threshold`.
std::string long_running_notice(std::string_view name, std::chrono::milliseconds threshold);

}  // namespace harness
