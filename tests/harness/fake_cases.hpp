#pragma once

#include "harness/case/source_location.hpp"
#include <span>
#include <string>

#include "harness/case/case.hpp"

namespace harness_test {

/// A small case table for report layouts, in this order: alpha_passes
/// (returns), beta_fails (prints "checking beta\n", then fails with "beta
/// broke" at `beta_failure_site()`), delta_prints (prints "delta says hi\n",
/// returns), epsilon_ignored (ignored, reason "needs a network"),
/// gamma_throws (throws std::runtime_error("disk on fire")).
std::span<const harness::CaseDesc> report_table();

/// alpha_passes, then nasty_output_fails: prints `nasty_output()` and fails
/// with a message holding a quote, `<&>`, `]]>` and ESC.
std::span<const harness::CaseDesc> nasty_table();

/// naps_briefly: sleeps 50 ms and returns.
std::span<const harness::CaseDesc> sleepy_table();

/// Captured output that XML and JSON writers must survive: ESC, other control
/// characters, `]]>`, `<&>`, quotes, invalid UTF-8, U+FFFE, a carriage return.
std::string nasty_output();

/// Where beta_fails fails.
harness::SourceLocation beta_failure_site();

}  // namespace harness_test
