#pragma once

#include <memory>

#include "harness/case.hpp"
#include "harness/case_resources.hpp"
#include "harness/console.hpp"
#include "harness/result.hpp"

namespace harness {

/// Whether a case's output is collected or written through at once.
enum class CaptureMode { capture, pass_through };

/// Runs one case on the calling thread and judges it against its expected
/// failure. Its `harness::print` output is captured (or written through to
/// `console`); a failure adds the failure block to the captured output, or
/// writes it to `console`'s stderr at once when passing through.
///
/// The case runs with `resources` as its own. When it ends, passed or failed,
/// every process left in its groups is killed and reaped (each such group is
/// noted in its output), and only then are its directories removed. A case
/// ended early through `resources` fails with the reason given.
CaseResult run_case(const CaseDesc& desc, CaptureMode mode, Console& console,
                    const std::shared_ptr<CaseResources>& resources);

/// The result of a case the run reports as ignored without running it.
CaseResult ignored_result(const CaseDesc& desc);

}  // namespace harness
