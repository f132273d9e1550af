/*
 * Turns the outcome of an exploration run into text for a terminal, JSON lines or a JUnit XML
 * document. The functions keep no state: each builds its string from the result passed in and
 * leaves the writing to the caller. text_head and text_progress give the lines shown around single
 * sequences, while the three report functions need the complete result. Text and JUnit share
 * finding_text, and the rerun command comes from rerun_line in all three formats, so a change to
 * either shows up in several outputs.
 */
#include "explore/report.hpp"

#include "harness/report/junit_report.hpp"
#include "harness/text/text.hpp"

namespace explore {

namespace {

// Names the suite in the JSON and JUnit output. The summary line and the JUnit classname spell the
// word out themselves, so a change here does not reach them.
constexpr std::string_view suite_name = "exploration";

// The reset code at the end keeps the colour from running on into the text after the word.
std::string painted(std::string_view word, std::string_view colour, bool color) {
  if (!color) return std::string(word);
  return std::string(colour) + std::string(word) + "\x1b[0m";
}

// Only a count of 1 goes without the "s", so 0 gives "0 steps". The "s" goes on the end of the
// whole phrase, which lets text_report pass "more sequence".
std::string plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// Numbers the steps from 1, though a remark's step index counts from 0. The model's own texts also
// add 1 when they name a step.
std::string steps_text(const std::vector<Step>& steps) {
  std::string text;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    text += "    " + std::to_string(index + 1) + ". " + describe(steps[index]) + "\n";
  }
  return text;
}

// A single rerun that was not intermittent adds nothing. With 5 reruns, 3 of them failed, and the
// intermittent flag set, it gives "; failed in 3 of 5 reruns: intermittent".
std::string reruns_text(const Finding& finding) {
  if (finding.reruns <= 1 && !finding.intermittent) return {};
  std::string text = "; failed in " + std::to_string(finding.failed_reruns) + " of " +
                     std::to_string(finding.reruns) + " reruns";
  if (finding.intermittent) text += ": intermittent";
  return text;
}

// The kind is that of the first remark, but the message is the shrunk one's, to go with the shrunk
// steps listed below it. No colour is added here, because junit_report puts the same text into XML
// 1.0, which cannot hold an escape character.
std::string finding_text(const Finding& finding, std::size_t number, const ExploreResult& result,
                         const std::string& program) {
  std::string text = "finding " + std::to_string(number) + " (" + finding.remark.kind +
                     ") in sequence " + std::to_string(finding.sequence) + ": " +
                     finding.shrunk_remark.text + "\n";
  text += "  shrunk from " + plural(finding.original.size(), "step") + " to " +
          std::to_string(finding.shrunk.size()) + " (" + plural(finding.trials, "trial") + ")" +
          reruns_text(finding) + "; seed " + std::to_string(result.seed) + "\n";
  text += "  steps:\n" + steps_text(finding.shrunk);
  // The transcript goes in as it is and must end with a line feed, or the rerun line would join
  // its last line.
  text += "  replay (paste into sh):\n" + finding.transcript;
  text += "  rerun: " + rerun_line(program, result.seed, finding.sequence) + "\n";
  return text;
}

std::string summary_line(const ExploreResult& result, bool color) {
  // An error alone fails the run, even with no finding.
  const bool failed = !result.findings.empty() || !result.error.empty();
  std::string line = "exploration result: " +
                     (failed ? painted("FAILED", "\x1b[31m", color) : painted("ok", "\x1b[32m", color)) +
                     ". " + plural(result.sequences, "sequence") + "; " +
                     plural(result.steps, "step") + "; " +
                     plural(result.findings.size() + result.repeated_findings, "finding") + "; ";
  // Each tally stands for one or more notes, so the counts are added up: tallies of 3 and 1 give
  // "4 notes".
  std::size_t notes = 0;
  for (const NoteTally& tally : result.notes) notes += tally.count;
  return line + plural(notes, "note") + "; seed " + std::to_string(result.seed) +
         "; finished in " + harness::seconds_2(result.elapsed) + "s\n";
}

// Starts with a comma, so it can only follow another member of the object. The value is escaped
// and quoted by json_string, but the name is written as given.
std::string json_field(std::string_view name, const std::string& value) {
  return ", \"" + std::string(name) + "\": " + harness::json_string(value);
}

std::string json_number(std::string_view name, std::size_t value) {
  return ", \"" + std::string(name) + "\": " + std::to_string(value);
}

}  // namespace

// Seed and sequence number are enough to get the same sequence again, since generate depends on
// nothing else.
std::string rerun_line(const std::string& program, std::uint64_t seed, std::size_t sequence) {
  return program + " -Z unstable-options --explore --explore-seed " + std::to_string(seed) +
         " --repeat " + std::to_string(sequence);
}

std::string text_head(std::uint64_t seed, const std::string& plan) {
  return "\nexploring with seed " + std::to_string(seed) + ": " + plan + "\n";
}

std::string text_progress(std::size_t sequence, bool found, bool color) {
  return "sequence " + std::to_string(sequence) + " ... " +
         (found ? painted("FINDING", "\x1b[31m", color) : painted("ok", "\x1b[32m", color)) + "\n";
}

// The error comes first and the summary last, with a section left out when it has nothing to tell.
// Of each kind of note only the first text is shown, with the count.
std::string text_report(const ExploreResult& result, const std::string& program, bool color) {
  std::string text;
  if (!result.error.empty()) text += "\nerror: a sequence could not run: " + result.error + "\n";
  for (std::size_t index = 0; index < result.findings.size(); ++index) {
    text += '\n';
    text += finding_text(result.findings[index], index + 1, result, program);
  }
  if (result.repeated_findings > 0) {
    text += '\n';
    text += plural(result.repeated_findings, "more sequence") +
            " failed with a kind of finding shown above\n";
  }
  if (!result.notes.empty()) text += "\nnotes (allowed by the contract):\n";
  for (const NoteTally& tally : result.notes) {
    text += "  " + tally.kind + " (" + plural(tally.count, "time") + "), first: " +
            harness::comment_text(tally.first.text) + "\n";
  }
  return text + "\n" + summary_line(result, color) + "\n";
}

// Writes one object per line: the suite's start, the findings, the notes, then the suite's end
// with the totals. A reader can thus parse it line by line.
std::string json_report(const ExploreResult& result, const std::string& program) {
  std::string text = "{ \"type\": \"suite\", \"event\": \"started\"" +
                     json_field("suite", std::string(suite_name)) +
                     ", \"seed\": " + std::to_string(result.seed) + " }\n";
  for (const Finding& finding : result.findings) {
    std::string steps;
    for (const Step& step : finding.shrunk) {
      // A quoted string is never empty, so an empty `steps` surely means the first step, which
      // takes no comma before it.
      steps += (steps.empty() ? "" : ", ") + harness::json_string(describe(step));
    }
    text += "{ \"type\": \"finding\"" + json_field("suite", std::string(suite_name)) +
            json_field("kind", finding.remark.kind) + json_number("sequence", finding.sequence) +
            json_field("message", finding.shrunk_remark.text) + ", \"steps\": [" + steps + "]" +
            json_number("original_steps", finding.original.size()) +
            json_number("reruns", finding.reruns) +
            json_number("failed_reruns", finding.failed_reruns) +
            ", \"intermittent\": " + (finding.intermittent ? "true" : "false") +
            json_field("transcript", finding.transcript) +
            json_field("rerun", rerun_line(program, result.seed, finding.sequence)) + " }\n";
  }
  for (const NoteTally& tally : result.notes) {
    text += "{ \"type\": \"note\"" + json_field("suite", std::string(suite_name)) +
            json_field("kind", tally.kind) + json_number("count", tally.count) +
            json_field("first", tally.first.text) + " }\n";
  }
  std::size_t notes = 0;
  for (const NoteTally& tally : result.notes) notes += tally.count;
  const bool failed = !result.findings.empty() || !result.error.empty();
  // The closing event uses the same test for failure as summary_line; keep the two alike, or the
  // formats would disagree about one run. The error member appears only when there is an error.
  return text + "{ \"type\": \"suite\", \"event\": \"" + (failed ? "failed" : "ok") + "\"" +
         json_field("suite", std::string(suite_name)) + ", \"seed\": " +
         std::to_string(result.seed) + json_number("sequences", result.sequences) +
         json_number("steps", result.steps) +
         json_number("findings", result.findings.size() + result.repeated_findings) +
         json_number("notes", notes) + (result.error.empty() ? "" : json_field("error", result.error)) +
         ", \"exec_time\": " + harness::seconds_3(result.elapsed) + " }\n";
}

std::string junit_report(const ExploreResult& result, const std::string& program,
                         std::chrono::system_clock::time_point started) {
  using harness::XmlPlace;
  using harness::xml_escape;
  // The error counts as one more failure beside the findings: 2 findings and an error give 3.
  // Sequences counted in repeated_findings get no test case, so this may be lower than the total
  // in the other reports.
  const std::size_t failures = result.findings.size() + (result.error.empty() ? 0 : 1);
  std::string cases;
  for (std::size_t index = 0; index < result.findings.size(); ++index) {
    const Finding& finding = result.findings[index];
    // Findings have no time of their own, so they carry zero and the suite element holds the
    // elapsed time.
    cases += "    <testcase classname=\"exploration\" name=\"finding " + std::to_string(index + 1) +
             " (" + xml_escape(finding.remark.kind, XmlPlace::attribute) + ")\" time=\"0.000\">\n" +
             "      <failure type=\"assert\" message=\"" +
             xml_escape(finding.shrunk_remark.text, XmlPlace::attribute) + "\"/>\n" +
             "      <system-out>" +
             xml_escape(finding_text(finding, index + 1, result, program), XmlPlace::content) +
             "</system-out>\n    </testcase>\n";
  }
  if (!result.error.empty()) {
    cases += "    <testcase classname=\"exploration\" name=\"run\" time=\"0.000\">\n"
             "      <failure type=\"assert\" message=\"" +
             xml_escape(result.error, XmlPlace::attribute) + "\"/>\n    </testcase>\n";
  }
  // A run without failures still gets one passing test case, so the suite is not empty.
  if (failures == 0) {
    cases += "    <testcase classname=\"exploration\" name=\"" +
             plural(result.sequences, "sequence") + " from seed " + std::to_string(result.seed) +
             "\" time=\"" + harness::seconds_3(result.elapsed) + "\"/>\n";
  }
  // Matches the number of test cases written above: one for each failure, or the single passing
  // one.
  const std::size_t tests = failures == 0 ? 1 : failures;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"" +
         std::string(suite_name) + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" +
         harness::seconds_3(result.elapsed) + "\" timestamp=\"" + harness::junit_timestamp(started) +
         "\">\n" + cases + "  </testsuite>\n</testsuites>\n";
}

}  // namespace explore
