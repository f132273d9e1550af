#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/expect/expectations.hpp"
#include "harness/report/console.hpp"
#include "harness/report/report.hpp"

namespace harness {

/// What a run saw of one case over its rounds, as an update of the
/// expectations file needs it.
struct SeenCase {
  std::size_t passed = 0;
  std::size_t failed = 0;
  /// Whether a failure's message lacked the text of the case's line.
  bool off_text = false;
  /// The fixed text every failure shares (see fixed_text); none when one
  /// has none or two differ.
  std::optional<std::string> fixed;
};

/// An updated file and what changed in it, one line each for stderr.
struct UpdatedExpectations {
  Expectations expectations;
  std::vector<std::string> changes;
};

/// The reason a line the update adds carries until someone writes one.
inline constexpr std::string_view reason_placeholder = "TODO: the reason or a link";

/// The file `base` becomes after a run on `platform` that saw `seen` (by
/// case name; a case not in it did not run): a `fail` line whose case passed
/// every time is removed (one that names other systems too loses this one), a `fail` line whose case also passed becomes `flaky`, a
/// line whose text a failure lacked takes the failures' fixed text, a case
/// that failed without a line gets one (`fail` with its fixed text, or
/// `flaky` when it also passed) with `reason_placeholder`, and a case whose
/// line is for other systems gets this one added when the line fits. Lines
/// of cases that did not run, `flaky` lines and `skip` lines stay, as do
/// comments and the order; new lines come last, by name.
UpdatedExpectations updated_expectations(const Expectations& base,
                                         const std::map<std::string, SeenCase, std::less<>>& seen,
                                         Platform platform);

/// What of a failure's `message` a line may keep: its first line up to where
/// it begins to show what the run gave ("got:" and the like), and never
/// reaching into `temp_folder` (where homes are) when it is given; trailing
/// blanks and separators dropped.
std::string fixed_text(std::string_view message, std::string_view temp_folder);

/// The `--update-expectations` report: gathers what each case did over the
/// run's rounds and, when the run ends whole, writes the file that
/// updated_expectations makes of `base` to `output` and says on the
/// console's stderr what changed. A run cut short writes nothing.
class ExpectationUpdate : public Reporter {
 public:
  ExpectationUpdate(Expectations base, Platform platform, ReportOutput output, Console& console);

  void finished(const CaseResult& result) override;
  std::optional<std::string> end(const RunEnd& run) override;

 private:
  Expectations base_;
  Platform platform_;
  ReportOutput output_;
  Console& console_;
  std::string temp_folder_;
  std::map<std::string, SeenCase, std::less<>> seen_;
};

}  // namespace harness
