#pragma once

#include "harness/source_location.hpp"
#include <span>

#include "harness/case.hpp"

namespace harness_test {

/// A small case table for report layouts, in this order: alpha_passes
/// (returns), beta_fails (prints "checking beta\n", then fails with "beta
/// broke" at `beta_failure_site()`), delta_prints (prints "delta says hi\n",
/// returns), epsilon_ignored (ignored, reason "needs a network"),
/// gamma_throws (throws std::runtime_error("disk on fire")).
std::span<const harness::CaseDesc> report_table();

/// Where beta_fails fails.
harness::SourceLocation beta_failure_site();

}  // namespace harness_test
