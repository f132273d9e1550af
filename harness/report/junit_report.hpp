#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "harness/report/report.hpp"

namespace harness {

/// Where escaped text goes in an XML document.
enum class XmlPlace { content, attribute };

/// `text` made safe for an XML 1.0 document encoded in UTF-8, whatever bytes
/// it holds: `& < > " '` become entity references; bytes that are not UTF-8
/// become U+FFFD (see `escape`); characters XML 1.0 forbids even as
/// references (control characters other than tab, line feed and carriage
/// return, U+FFFE, U+FFFF) become a visible escape such as `\u{1b}`.
/// Carriage returns, and in attributes tabs and line feeds too, become
/// character references so that a parser keeps them as they were.
std::string xml_escape(std::string_view text, XmlPlace place);

/// `when` in UTC without a zone suffix ("2026-01-01T00:00:00"), the form
/// JUnit readers expect of a suite's timestamp.
std::string junit_timestamp(std::chrono::system_clock::time_point when);

/// The JUnit report: one XML document, written whole when the run ends, a
/// `<testcase>` per reported case in report order. Well-formed whatever the
/// cases printed. A run cut short still gets its document: the finished
/// cases with their outcomes, each unfinished case as an `<error>` naming
/// the cause, and each case of the last round started whose turn never
/// came (a stop or `--fail-fast`) as `<skipped>` with a message saying why,
/// so that `tests` is the selected cases times the rounds started. In a run in rounds (`--repeat`) a case has a `<testcase>` per
/// round it ran in, its name followed by " (round R)", so each failing
/// round counts. Judged by an expectations file, a failure it expects is
/// `<skipped message="expected failure: REASON">` (a flaky case's: "flaky,
/// failed: REASON") with its output kept, a case its `skip` line leaves
/// unrun `<skipped message="skipped by FILE:LINE: REASON">`, and an
/// unexpected pass a `<failure>` whose message names the line; `failures`
/// counts what fails the run.
class JunitReporter : public Reporter {
 public:
  /// Writes the document to `output`; with `config.show_output` passing
  /// cases carry their output too.
  JunitReporter(ReportOutput output, const ReportConfig& config);

  /// Notes when the run started; writes nothing.
  /// As the pretty text report: JUnit has no listing.
  void list(const Selection& selection) override;
  void begin(const RunStart& start) override;
  /// Adds the case's `<testcase>`; writes nothing yet.
  void finished(const CaseResult& result) override;
  std::optional<std::string> end(const RunEnd& run) override;

 private:
  ReportOutput output_;
  ReportConfig config_;
  std::chrono::system_clock::time_point started_at_;
  std::string testcases_;
  std::size_t reported_ = 0;
};

}  // namespace harness
