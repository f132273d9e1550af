#pragma once

// Failures a test has the tool meet at named points: errors no test can
// cause from outside for one step alone (an I/O error removing one file, a
// full descriptor table at one open), and an end of the tool between two
// steps (as a kill there would end it), so that their handling, and what a
// later command finds, are checked through the real binary. Interposing on
// system calls cannot do this for a static or sanitized build.

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vesk {

/// The failures to meet, by point. Error points: "open-message" (opening an
/// inbox entry to claim it), "remove-claim" (removing a claim once its
/// message is written), "unregister:<id>" (removing the ready marker of
/// listener <id>), "rename-noreplace" (renaming without replacing: EINVAL or
/// ENOSYS there sends the rename to a link and an unlink, as on a file
/// system without such a rename), "remove-temporary" (removing a stale
/// temporary), "read-info:<id>" (reading the info record of listener <id>),
/// "sync-inbox" (flushing an inbox once a message is renamed in). End
/// point: "linked" (between the link and the unlink of a rename).
class FaultPlan {
 public:
  FaultPlan() = default;
  /// Reads `text`: "point=errno" items (errno a number) and "point=exit"
  /// items (the tool ends there at once, as if killed: no destructor runs,
  /// the exit code is `exit_code_at_fault`), separated by ','. Items that do
  /// not read so are ignored.
  static FaultPlan parse(std::string_view text);
  /// The plan in VESK_TEST_FAULTS; none when it is unset.
  static FaultPlan from_environment();
  /// The error to meet at `point`; an empty code when none.
  std::error_code at(std::string_view point) const;
  /// Ends the tool at once when the plan says so for `point`.
  void end_if_planned(std::string_view point) const;

 private:
  std::vector<std::pair<std::string, int>> faults_;  // errno 0: end the tool there
};

/// The exit code of a tool ended by a planned fault (that of a SIGKILL as a
/// shell shows it).
inline constexpr int exit_code_at_fault = 137;

}  // namespace vesk
