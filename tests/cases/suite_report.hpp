#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suite_report {

/// What one run of a suite executable yielded.
struct SuiteRun {
  std::optional<int> exit_code;  ///< absent when a signal ended the suite
  std::string report;            ///< everything on stdout
  std::string errors;            ///< everything on stderr
};

/// Runs the suite `executable` with `args`, the variables `env` set on it
/// alone and an empty stdin, and waits for it to end.
SuiteRun run_suite(const std::string& executable, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {});

/// Every "test NAME ... OUTCOME" line of the report, as name and outcome,
/// in report order.
std::vector<std::pair<std::string, std::string>> outcomes(std::string_view report);

/// The output the report shows for the failed case `name`: the text after
/// its "---- NAME stdout ----" line up to the next such block or the closing
/// "failures:" list; nothing when the report has no block for it.
std::optional<std::string> failure_output(std::string_view report, std::string_view name);

}  // namespace suite_report
