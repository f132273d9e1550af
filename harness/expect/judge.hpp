#pragma once

#include "harness/case/result.hpp"
#include "harness/expect/expectations.hpp"
#include "harness/run/select.hpp"

namespace harness {

/// Judges `result`, as its case ended, by the line of `expectations` that
/// applies to its case on `platform`, if one does, and notes that line in
/// it:
/// - a failure a `fail` or `flaky` line expects (its message holding the
///   line's text, when the line gives one) becomes an expected failure,
///   which does not fail the run;
/// - a failure without the text stays a failure, its output and message
///   saying it failed, but not as expected;
/// - a pass a `fail` line expects fails, as an unexpected pass whose output
///   names the line to remove; a `flaky` line's pass stays a pass;
/// - a case a `skip` line left unrun is ignored with the line's reason.
void judge_result(CaseResult& result, const Expectations& expectations, Platform platform);

/// Marks the cases of `selection` that a `skip` line of `expectations`
/// leaves unrun on `platform` to be reported ignored.
void skip_expected(Selection& selection, const Expectations& expectations, Platform platform);

}  // namespace harness
