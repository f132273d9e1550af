#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/child.hpp"

namespace suite_report {

/// Runs the suite `executable` with `args`, the variables `env` set on it
/// alone (after NATIVE_VESK_CASE_TIMEOUT=120) and an empty stdin, and waits
/// for it to end: its report is the
/// output's stdout, its errors the stderr. A suite still running after three
/// minutes is killed (`timed_out`).
process::RunOutput run_suite(const std::string& executable, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {});

/// Every "test NAME ... OUTCOME" line of the report, as name and outcome,
/// in report order.
std::vector<std::pair<std::string, std::string>> outcomes(std::string_view report);

/// The output the report shows for the failed case `name`: the text after
/// its "---- NAME stdout ----" line up to the next such block or the closing
/// "failures:" list; nothing when the report has no block for it.
std::optional<std::string> failure_output(std::string_view report, std::string_view name);

}  // namespace suite_report
