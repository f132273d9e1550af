#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "harness/case.hpp"
#include "harness/case_context.hpp"
#include "harness/console.hpp"
#include "harness/result.hpp"

namespace harness {

/// Whether a case's output is collected or written through at once.
enum class CaptureMode { capture, pass_through };

/// What a failed case's report holds beyond its failure, and what is kept.
struct FailureSettings {
  /// How the rerun line names the suite: as it was started.
  std::string program = "native_vesk";
  /// Keep a failed case's directories (after its processes are ended); its
  /// transcript says where they are.
  bool keep_homes = false;
  /// Show control characters other than line feed and tab in the failure
  /// message as escapes (the report goes to a terminal).
  bool visible_controls = false;
};

/// What every case of a run is run with.
struct CaseSetup {
  /// Where passed-through output, and text printed after a case closed, go.
  Console& console;
  CaptureMode mode = CaptureMode::capture;
  /// The tool the cases run, given to each in its context.
  std::string_view tool_path;
  FailureSettings failures{};
};

/// Runs one case on the calling thread and judges it against its expected
/// failure. What it prints is captured (or written through to the console);
/// a failure adds the failure block to the captured output, or writes it to
/// the console's stderr at once when passing through.
///
/// The case runs with a context holding the tool path, `resources` as its
/// own and its output. When it ends, passed or failed,
/// every process left in its groups is killed and reaped (each such group is
/// noted in its output), and only then are its directories removed. A case
/// ended early through `resources` fails with the reason given.
///
/// A failed case's output also holds, before the failure block, the
/// transcript of its tool runs, headed by one comment line; a passing
/// case's transcript is dropped.
CaseResult run_case(const CaseDesc& desc, const CaseSetup& setup,
                    const std::shared_ptr<CaseResources>& resources);

/// The result of a case the run reports as ignored without running it.
CaseResult ignored_result(const CaseDesc& desc);

}  // namespace harness
