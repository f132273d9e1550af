/*
 * Turns a run's events into one JUnit XML document. Each finished case is rendered to text at once
 * and added to a growing string, because the suite's opening tag, which must stand before the
 * cases, carries totals known only when the run ends. The end of the run therefore writes that
 * tag, the kept cases, the unfinished and not-run ones, and the closing tags, in this order.
 * Names, messages and captured output all pass through the same escaping, which depends on whether
 * they land in an attribute or in element content.
 */
#include "harness/report/junit_report.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "harness/text/text.hpp"
#include "harness/report/text_report.hpp"

namespace harness {

namespace {

constexpr std::string_view suite_name = "native_vesk";

// Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 admits: 0x09
// passes here, 0x1B does not.
bool forbidden_in_xml(char32_t code) {
  if (code < 0x20) return code != '\t' && code != '\n' && code != '\r';
  return code == 0xFFFE || code == 0xFFFF;
}

// Returns false when `code` needs no reference and is copied as it is.
bool append_reference(std::string& out, char32_t code, XmlPlace place) {
  switch (code) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&apos;";
      return true;
    // Needed in content too: a parser turns a literal carriage return, alone or before a line
    // feed, into a line feed.
    case '\r':
      out += "&#13;";
      return true;
    case '\n':
    case '\t':
      // In content a parser keeps both as they are. In an attribute it would turn each into a
      // space, so a message of several lines would arrive as one.
      if (place == XmlPlace::content) return false;
      out += code == '\n' ? "&#10;" : "&#9;";
      return true;
    default:
      return false;
  }
}

// The place is a template argument so that each instantiation is a plain function of the two
// parameters `escape` passes. Returning true means the replacement was already appended; false
// leaves the character to be copied. The forbidden characters are tested first because
// append_reference returns false for them, which would copy them raw.
template <XmlPlace place>
bool xml_rule(std::string& out, char32_t code) {
  if (!forbidden_in_xml(code)) return append_reference(out, code, place);
  append_control_escape(out, code);
  return true;
}

// The leading space lets calls be chained straight after an element's name: "time" and "0.000"
// give ` time="0.000"`. Only the value is escaped, so `name` must already be a valid XML name.
std::string attribute(std::string_view name, std::string_view value) {
  return ' ' + std::string(name) + "=\"" + xml_escape(value, XmlPlace::attribute) + '"';
}

std::string failure_element(const CaseResult& result) {
  // Past --ensure-time's critical time the case has no message of its own.
  const bool bare = result.end_cause == EndCause::ensure_time && result.failure_message.empty();
  return "<failure" +
         attribute("message", bare ? std::string("time limit exceeded") : result.failure_message) +
         attribute("type", "assert") + "/>";
}

// Each round of a case is a case of its own to a JUnit reader.
std::string case_name(std::string_view name, std::size_t round) {
  std::string text(name);
  // Round 0 means a run without rounds and leaves the name alone; "open" in round 3 becomes "open
  // (round 3)".
  if (round > 0) text += " (round " + std::to_string(round) + ")";
  return text;
}

// A failure the expectations file expects is no failure to a JUnit reader,
// and a case its `skip` line left unrun says so; an ignored case otherwise
// has no message.
std::string skipped_element(const CaseResult& result) {
  const auto& note = result.expectation;
  if (result.outcome == Outcome::expected_failure) {
    // `note` is read without a test here: a result with the outcome expected_failure has to carry
    // its expectation.
    const bool flaky = note->expected == Expected::flaky;
    return "<skipped" +
           attribute("message", (flaky ? "flaky, failed: " : "expected failure: ") + note->reason) +
           "/>";
  }
  if (note && note->expected == Expected::skip) {
    return "<skipped" + attribute("message", "skipped by " + note->where + ": " + note->reason) +
           "/>";
  }
  return "<skipped/>";
}

// The body is gathered first, since only an empty one allows the self-closing form. A failure,
// expected or not, shows its output whatever `show_output` says, a passing case only with it, and
// an ignored case never does.
std::string testcase(const CaseResult& result, bool show_output) {
  std::string text = "    <testcase" + attribute("classname", suite_name) +
                     attribute("name", case_name(result.name, result.round)) +
                     attribute("time", seconds_3(result.exec_time));
  std::string body;
  if (result.outcome == Outcome::failed) body += failure_element(result);
  if (result.outcome == Outcome::ignored || result.outcome == Outcome::expected_failure) {
    body += skipped_element(result);
  }
  const bool output_shown = result.outcome == Outcome::failed ||
                            result.outcome == Outcome::expected_failure || show_output;
  if (output_shown && result.outcome != Outcome::ignored && !result.output.empty()) {
    body += "<system-out>" + xml_escape(result.output, XmlPlace::content) + "</system-out>";
  }
  if (body.empty()) return text + "/>\n";
  return text + '>' + body + "</testcase>\n";
}

// The time is fixed at zero because an UnfinishedCase carries no duration. The `<error>` element
// matches the suite's `errors` count, which is apart from `failures`.
std::string unfinished_testcase(std::string_view name, std::size_t round, std::string_view cause) {
  return "    <testcase" + attribute("classname", suite_name) +
         attribute("name", case_name(name, round)) + attribute("time", "0.000") + "><error" +
         attribute("message", cause) + attribute("type", "unfinished") + "/></testcase>\n";
}

// Written as `<skipped>`, so `end` has to count these cases under `skipped` and not under
// `errors`.
std::string not_run_testcase(std::string_view name, std::size_t round, std::string_view why) {
  return "    <testcase" + attribute("classname", suite_name) +
         attribute("name", case_name(name, round)) + attribute("time", "0.000") + "><skipped" +
         attribute("message", why) + "/></testcase>\n";
}

}  // namespace

std::string xml_escape(std::string_view text, XmlPlace place) {
  return escape(text, place == XmlPlace::content ? xml_rule<XmlPlace::content>
                                                 : xml_rule<XmlPlace::attribute>);
}

JunitReporter::JunitReporter(ReportOutput output, const ReportConfig& config)
    : output_(std::move(output)), config_(config) {}

void JunitReporter::list(const Selection& selection) {
  output_.write(text_listing(selection, TextReporter::Layout::pretty));
}

void JunitReporter::begin(const RunStart&) {
  // The wall clock serves the timestamp alone; the suite's duration comes from `run.elapsed`.
  started_at_ = std::chrono::system_clock::now();
}

void JunitReporter::finished(const CaseResult& result) {
  // Written as each case finishes, so only the document itself grows with
  // the rounds, not the results behind it.
  testcases_ += testcase(result, config_.show_output);
  // Counts every reported result, ignored ones and each round included, to match the `<testcase>`
  // elements in testcases_.
  ++reported_;
}

// The totals must agree with the elements written below. With 8 cases reported, 1 unfinished and 2
// not started, `tests` is 11, `errors` is 1 and `skipped` is at least 2. Flaky failures count as
// skipped because skipped_element renders them so.
std::optional<std::string> JunitReporter::end(const RunEnd& run) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite" +
      attribute("name", suite_name) +
      attribute("tests",
                std::to_string(reported_ + run.unfinished.size() + run.not_started.size())) +
      attribute("failures", std::to_string(run.counts.failed)) +
      attribute("errors", std::to_string(run.unfinished.size())) +
      attribute("skipped", std::to_string(run.counts.ignored + run.counts.expected_failures +
                                          run.counts.flaky_failed + run.not_started.size())) +
      attribute("time", seconds_3(run.elapsed)) + attribute("timestamp", junit_timestamp(started_at_)) +
      ">\n";
  output_.write(text);
  output_.write(testcases_);
  // Swapping with an empty string gives the buffer back, which clear() need not do; a file's
  // output holds its own copy of the text by now.
  std::string().swap(testcases_);
  text.clear();
  for (const auto& unfinished : run.unfinished) {
    text += unfinished_testcase(unfinished.name, unfinished.round, run.cut_by);
  }
  for (const auto& not_started : run.not_started) {
    text += not_run_testcase(not_started.name, not_started.round, run.not_run_reason);
  }
  text += "  </testsuite>\n</testsuites>\n";
  output_.write(text);
  return output_.close();
}

// The calendar comes from <chrono>, so no C library time call (gmtime_r is
// POSIX alone).
std::string junit_timestamp(std::chrono::system_clock::time_point when) {
  // floor rounds towards the past, so the rest of the day is never negative, even before 1970. A
  // time 90061.9 seconds after the epoch gives day 1 and a rest of 3661 whole seconds:
  // "1970-01-02T01:01:01".
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(when - day));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace harness
