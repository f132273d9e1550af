#pragma once

// Failures a test has the tool meet at named points: errors no test can
// cause from outside for one step alone (an I/O error removing one file, a
// full descriptor table at one open), so that their handling is checked
// through the real binary.

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vesk {

/// The failures to meet, by point. Points: "open-message" (opening an inbox
/// entry to claim it), "remove-claim" (removing a claim once its message is
/// written), "unregister:<id>" (removing the ready marker of listener <id>).
class FaultPlan {
 public:
  FaultPlan() = default;
  /// Reads `text`: "point=errno" items separated by ',' (errno a number).
  /// Items that do not read so are ignored.
  static FaultPlan parse(std::string_view text);
  /// The plan in VESK_TEST_FAULTS; none when it is unset.
  static FaultPlan from_environment();
  /// The error to meet at `point`; an empty code when none.
  std::error_code at(std::string_view point) const;

 private:
  std::vector<std::pair<std::string, int>> faults_;
};

}  // namespace vesk
