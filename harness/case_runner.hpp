#pragma once

#include "harness/case.hpp"
#include "harness/console.hpp"
#include "harness/result.hpp"

namespace harness {

/// Whether a case's output is collected or written through at once.
enum class CaptureMode { capture, pass_through };

/// Runs one case on the calling thread and judges it against its expected
/// failure. Its `harness::print` output is captured (or written through to
/// `console`); a failure adds the failure block to the captured output, or
/// writes it to `console`'s stderr at once when passing through.
CaseResult run_case(const CaseDesc& desc, CaptureMode mode, Console& console);

/// The result of a case the run reports as ignored without running it.
CaseResult ignored_result(const CaseDesc& desc);

}  // namespace harness
