/*
 * Weighs results against the expectations file at two points: skip_expected changes the plan, and
 * judge_result later finds the finished case's line, lets a helper rewrite the outcome and
 * attaches a note that says where the line is. The helpers share that note by reference, so it is
 * moved into the result only once they are done.
 */
#include "harness/expect/judge.hpp"

namespace harness {

namespace {

// The quoted form a line gives its text in, for the notes.
std::string quoted_text(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text).append("\"");
  return quoted;
}

void add_note(CaseResult& result, std::string_view note) {
  // Ends an unfinished last line first, so the note after output `abc` starts on a line of its
  // own; empty output gets no blank line.
  if (!result.output.empty() && !result.output.ends_with('\n')) result.output += '\n';
  result.output.append("note: ").append(note).append("\n");
}

void judge_pass(CaseResult& result, const ExpectationEntry& entry, ExpectationNote& note) {
  if (entry.outcome != Expected::fail) return;
  result.outcome = Outcome::failed;
  result.end_cause = EndCause::unexpected_pass;
  result.failure_message = "passed, expected to fail: " + note.where;
  note.unexpected = true;
  add_note(result, result.name + " passed, but " + note.where +
                       " expects it to fail: remove that line");
}

void judge_failure(CaseResult& result, const ExpectationEntry& entry, ExpectationNote& note) {
  if (entry.outcome != Expected::fail && entry.outcome != Expected::flaky) return;
  // The search reads failure_text, while the remark below goes into failure_message, so the
  // remark's own quote of the text cannot count as a match.
  if (!entry.text || result.failure_text.find(*entry.text) != std::string::npos) {
    result.outcome = Outcome::expected_failure;
    return;
  }
  note.unexpected = true;
  const std::string line = "failed, but not as expected: " + note.where +
                           " expects a failure message that contains " + quoted_text(*entry.text);
  result.failure_message += "\n# " + line;
  add_note(result, line);
}

}  // namespace

void judge_result(CaseResult& result, const Expectations& expectations, Platform platform) {
  const auto index = expectations.line_of(result.name);
  if (!index) return;
  // line_of gives the line that names the case, so its entry is there to dereference; whether it
  // holds on this system is a separate test.
  const ExpectationEntry& entry = *expectations.lines[*index].entry;
  if (!entry.applies_to(platform)) return;
  ExpectationNote note{entry.outcome, expectations.where(*index), entry.reason, false};
  switch (result.outcome) {
    case Outcome::ok:
      judge_pass(result, entry, note);
      break;
    case Outcome::failed:
      judge_failure(result, entry, note);
      break;
    case Outcome::ignored:
      if (entry.outcome == Expected::skip) result.ignore_reason = entry.reason;
      break;
    case Outcome::expected_failure:
      break;
  }
  result.expectation = std::move(note);
}

void skip_expected(Selection& selection, const Expectations& expectations, Platform platform) {
  for (PlannedCase& planned : selection.cases) {
    const ExpectationEntry* entry = expectations.applying(planned.desc->name, platform);
    if (entry != nullptr && entry->outcome == Expected::skip) {
      planned.disposition = Disposition::report_ignored;
    }
  }
}

}  // namespace harness
