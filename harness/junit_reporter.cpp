/*
 * Builds the JUnit document as one string when the run ends and writes it with a single call.
 * begin only stores the wall-clock start, which end prints as the timestamp; the per-case hooks
 * stay silent because anything they wrote would land before the XML declaration. end takes the
 * totals from tally and appends one testcase element per result, in the order given.
 */
#include "harness/junit_reporter.hpp"

#include <ctime>
#include <string>

#include "harness/report_sections.hpp"
#include "harness/xml_text.hpp"

namespace harness {

namespace {

constexpr std::string_view suite_name = "native_vesk";

// Starts with a space, so calls can be chained straight after an element name or another
// attribute.
std::string attribute(std::string_view name, std::string_view value) {
  return ' ' + std::string(name) + "=\"" + xml_escape(value, XmlPlace::attribute) + '"';
}

// UTC without a zone suffix, the form JUnit readers expect.
std::string timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // The format yields 19 characters plus the terminator for a four-digit year, as in
  // 2024-01-02T03:04:05, so 32 bytes leave room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

std::string failure_element(const CaseResult& result) {
  // A time limit takes a fixed message here, and the case's own failure_message is then not used.
  const std::string message = result.failure_kind == FailureKind::time_limit
                                  ? std::string("time limit exceeded")
                                  : result.failure_message;
  return "<failure" + attribute("message", message) + attribute("type", "assert") + "/>";
}

std::string testcase(const CaseResult& result, bool show_output) {
  std::string text = "    <testcase" + attribute("classname", suite_name) +
                     attribute("name", result.name) +
                     attribute("time", seconds_3(result.exec_time));
  // The children are gathered first, because whether there are any decides how the start tag is
  // closed.
  std::string body;
  if (result.outcome == Outcome::failed) body += failure_element(result);
  if (result.outcome == Outcome::ignored) body += "<skipped/>";
  const bool output_shown = result.outcome == Outcome::failed || show_output;
  if (output_shown && result.outcome != Outcome::ignored && !result.output.empty()) {
    body += "<system-out>" + xml_escape(result.output, XmlPlace::content) + "</system-out>";
  }
  // A passed case with nothing to show becomes a self-closing element.
  if (body.empty()) return text + "/>\n";
  return text + '>' + body + "</testcase>\n";
}

}  // namespace

void JunitReporter::begin(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  (void)count;
  (void)shuffle_seed;
  started_at_ = std::chrono::system_clock::now();
}

void JunitReporter::still_running(std::string_view name) { (void)name; }

void JunitReporter::write_outcome(const CaseResult& result) { (void)result; }

void JunitReporter::end(std::span<const CaseResult> results, std::size_t filtered_out,
                        std::chrono::duration<double> elapsed) {
  (void)filtered_out;
  const Tally counts = tally(results);
  // tests counts every result, ignored ones included; filtered-out cases appear nowhere in the
  // document.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite" +
                     attribute("name", suite_name) +
                     attribute("tests", std::to_string(results.size())) +
                     attribute("failures", std::to_string(counts.failed)) +
                     attribute("errors", "0") +
                     attribute("skipped", std::to_string(counts.ignored)) +
                     attribute("time", seconds_3(elapsed)) +
                     attribute("timestamp", timestamp(started_at_)) + ">\n";
  for (const auto& result : results) text += testcase(result, config().show_output);
  text += "  </testsuite>\n</testsuites>\n";
  console().out(text);
}

}  // namespace harness
