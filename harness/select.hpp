#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "harness/case.hpp"
#include "harness/options.hpp"

namespace harness {

/// What the run does with a selected case.
enum class Disposition { run, report_ignored };

/// One selected case, in table order.
struct PlannedCase {
  const CaseDesc* desc;
  Disposition disposition;
};

/// The cases a command line selects, and how many it left out.
struct Selection {
  std::vector<PlannedCase> cases;
  std::size_t filtered_out = 0;
};

/// Selects from `table`, keeping its order, by the filter words, `--skip`,
/// `--exact`, the ignored options, `--exclude-should-panic` and `--bench`.
Selection select_cases(std::span<const CaseDesc> table, const Options& options);

}  // namespace harness
