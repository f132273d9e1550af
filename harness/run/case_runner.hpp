#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "harness/case/case.hpp"
#include "harness/case/case_context.hpp"
#include "harness/report/console.hpp"
#include "harness/case/result.hpp"
#include "harness/run/run_config.hpp"

namespace harness {

/// Runs one case on the calling thread and judges it against its expected
/// failure. What it prints is captured (or written through to the console);
/// a failure adds the failure block to the captured output, or writes it to
/// the console's stderr at once when passing through.
///
/// `console` takes passed-through output and text printed after the case
/// closed. The case runs with a context holding `config`'s tool path, `resources` as its
/// own and its output. When it ends, passed or failed,
/// every process left in its groups is killed and reaped (each such group is
/// noted in its output), and only then are its directories removed. A case
/// ended early through `resources` fails with the end's cause and reason,
/// unless a failure of its own came before the end (see EndCause).
///
/// A failed case's output also holds, before the failure block, the
/// transcript of its tool runs, headed by one comment line; a passing
/// case's transcript is dropped.
CaseResult run_case(const CaseDesc& desc, const RunConfig& config, Console& console,
                    const std::shared_ptr<CaseResources>& resources);

/// The result of a case the run reports as ignored without running it.
CaseResult ignored_result(const CaseDesc& desc);

}  // namespace harness
