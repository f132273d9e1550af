/*
 * Writes a run's results as text for people, as one-line log entries, and as warnings. The main
 * reporter prints a heading, then a line or mark for each result as it arrives, and meanwhile
 * keeps counts, first failures, failed rounds and timings; its end turns what was kept into the
 * closing sections and the summary. The warning reporter writes to stderr about passing cases that
 * came close to a limit or left processes behind, and gathers kept homes for one closing note. The
 * helpers above them only build strings, so the layout can be changed there without touching the
 * state.
 */
#include "harness/report/text_report.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/text/text.hpp"

namespace harness {

namespace {

std::string count_label(std::size_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? singular : plural);
}

// Parts that are not set are left out: 3 cases, 2 rounds and seed 7 give `running 3 tests, 2
// rounds (shuffle seed: 7)`, a single case alone `running 1 test`.
std::string running_heading(const RunStart& start) {
  std::string text = "\nrunning " + count_label(start.count, "test", "tests");
  if (start.rounds > 0) text += ", " + count_label(start.rounds, "round", "rounds");
  if (!start.rounds_for.empty()) text += ", rounds for " + start.rounds_for;
  if (start.shuffle_seed) text += " (shuffle seed: " + std::to_string(*start.shuffle_seed) + ")";
  return text + '\n';
}

std::string output_heading(const CaseResult& result) {
  std::string heading = "---- " + result.name + " stdout";
  if (result.round > 0) heading += " (round " + std::to_string(result.round) + ")";
  return heading + " ----\n";
}

// The title, the output of each of `results` that has output (in the given
// order), the title again and every name, sorted.
std::string results_section(std::string_view title, std::span<const CaseResult> results) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // `"literal" + std::string&&`.
  std::string heading = "\n";
  heading.append(title).append(":\n");
  std::string outputs;
  std::vector<std::string_view> names;
  for (const CaseResult& result : results) {
    // Named before the output check, so a case without output still appears in the list of names.
    // The views point into `results` and are copied into the text below.
    names.push_back(result.name);
    if (result.output.empty()) continue;
    outputs += output_heading(result) + result.output + '\n';
  }
  std::string text = heading;
  if (!outputs.empty()) text += '\n' + outputs;
  text += heading;
  std::sort(names.begin(), names.end());
  for (const auto name : names) text += "    " + std::string(name) + '\n';
  return text;
}

// A case `a` with count 3 and rounds 2, 5 and 9 listed, out of 10 run, gives `a: failed in 3 of 10
// rounds (2, 5, 9)`. When count is above the number listed, `, ...` follows the last one.
std::string failed_rounds_line(const TextReporter::FailedRounds& failing, std::size_t rounds_run) {
  std::string line = "    " + failing.name + ": failed in " + std::to_string(failing.count) +
                     " of " + count_label(rounds_run, "round", "rounds") + " (";
  for (std::size_t index = 0; index < failing.listed.size(); ++index) {
    if (index > 0) line += ", ";
    line += std::to_string(failing.listed[index]);
  }
  if (failing.count > failing.listed.size()) line += ", ...";
  return line + ")\n";
}

// Each case that failed in any round, by name, with the rounds it failed in.
std::string failed_rounds_section(std::vector<TextReporter::FailedRounds> failing, std::size_t rounds_run) {
  if (failing.empty()) return {};
  std::sort(failing.begin(), failing.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string text = "\nfailed in some rounds:\n";
  for (auto& entry : failing) {
    std::sort(entry.listed.begin(), entry.listed.end());
    text += failed_rounds_line(entry, rounds_run);
  }
  return text;
}

std::string passed_in(std::string_view name, std::size_t round) {
  std::string text = "warning: " + std::string(name) + " passed";
  if (round > 0) text += " in round " + std::to_string(round);
  return text;
}

// For each case and step, how its times spread over the rounds, by case
// name and then in the order the steps were first measured.
std::string spread_section(const SpreadTable& spreads) {
  const auto entries = spreads.sorted();
  if (entries.empty()) return {};
  std::string text = "\ntiming margins over all rounds:\n";
  for (const SpreadTable::Entry* entry : entries) {
    const StepSpread& spread = entry->spread;
    // The total behind `past half` is the entry's own count, not the number of rounds the run
    // finished.
    text += "    " + entry->name + ": " + entry->step + " in " + seconds_2(spread.quantile(0.5)) +
            " s median, " + seconds_2(spread.quantile(0.99)) + " s p99, " +
            seconds_2(spread.worst()) + " s worst of " + seconds_2(spread.limit()) + " s (" +
            std::to_string(spread.past_half()) + " of " +
            count_label(spread.count(), "round", "rounds") + " past half)\n";
  }
  return text;
}

// Keeps `result` when no result of its case is kept yet.
void keep_first(std::vector<CaseResult>& kept, const CaseResult& result) {
  const auto same = [&](const CaseResult& other) { return other.name == result.name; };
  // In rounds one case can come here many times; the first result to arrive is the one kept, and
  // it need not be from the lowest round.
  if (std::find_if(kept.begin(), kept.end(), same) == kept.end()) kept.push_back(result);
}

// "ok. P passed; F failed" (or FAILED): how the run's summary and each
// round's line begin their verdict.
std::string verdict_counts(const Tally& counts, const Console& console) {
  // Only the failed count decides the word, so ignored cases and failures counted as expected
  // leave it `ok`.
  const bool failed = counts.failed > 0;
  return console.paint(failed ? "FAILED" : "ok", failed ? Tone::bad : Tone::good) + ". " +
         std::to_string(counts.passed) + " passed; " + std::to_string(counts.failed) + " failed";
}

// The expectations' own counts, on a line of their own before the summary.
std::string expectations_line(const Tally& counts, std::string_view file) {
  return "\nexpectations (" + std::string(file) + "): " +
         std::to_string(counts.expected_failures) + " failed as expected; " +
         std::to_string(counts.flaky_passed) + " flaky passed; " +
         std::to_string(counts.flaky_failed) + " flaky failed\n";
}

// Why a failure stands against its expectations file, for its line.
std::string unexpected_note(const CaseResult& result) {
  // A result with this end cause must carry its expectation, since its place is read here
  // directly.
  if (result.end_cause == EndCause::unexpected_pass) {
    return " (passed, expected to fail: " + result.expectation->where + ")";
  }
  if (result.expectation && result.expectation->unexpected) {
    return " (failed, but not as expected: " + result.expectation->where + ")";
  }
  return {};
}

std::string summary_line(const Tally& counts, std::size_t filtered_out,
                         std::chrono::duration<double> elapsed, const Console& console) {
  return "\ntest result: " + verdict_counts(counts, console) + "; " +
         std::to_string(counts.ignored) + " ignored; 0 measured; " + std::to_string(filtered_out) +
         " filtered out; finished in " + seconds_2(elapsed) + "s\n\n";
}

}  // namespace

// In round 2 a case `a` gives `warning: a passed in round 2, but its poll STEP only after U s of
// the L s NAME`, so `margin.step` has to read as the verb part of that sentence. Round 0 leaves
// the `in round` part out.
std::string margin_warning(std::string_view name, std::size_t round, const Margin& margin) {
  return passed_in(name, round) + ", but its poll " + margin.step + " only after " +
         seconds_2(margin.used) + " s of the " + seconds_2(margin.limit) + " s " +
         margin.limit_name + "\n";
}

void WarningReporter::finished(const CaseResult& result) {
  // Gathered before the outcome check, so homes kept by failed cases are in the closing note too.
  kept_homes_.insert(kept_homes_.end(), result.kept_homes.begin(), result.kept_homes.end());
  if (result.outcome != Outcome::ok) return;
  std::string lines;
  for (const Margin& margin : result.margins) {
    if (near_miss(margin)) lines += margin_warning(result.name, result.round, margin);
  }
  for (const std::string& process : result.left_behind) {
    lines += passed_in(result.name, result.round) + ", but " + process + '\n';
  }
  if (!lines.empty()) console_.err(lines);
}

std::optional<std::string> WarningReporter::end(const RunEnd& run) {
  // A case the run's end cut short kept its homes too.
  for (const UnfinishedCase& unfinished : run.unfinished) {
    kept_homes_.insert(kept_homes_.end(), unfinished.kept_homes.begin(),
                       unfinished.kept_homes.end());
  }
  if (kept_homes_.empty()) return std::nullopt;
  std::string line = "note: " + count_label(kept_homes_.size(), "home", "homes") + " kept:";
  for (const std::string& home : kept_homes_) line += ' ' + comment_text(home);
  console_.err(line + '\n');
  return std::nullopt;
}

TextReporter::TextReporter(Layout layout, Console& console, const ReportConfig& config)
    : layout_(layout), console_(console), config_(config) {}

void TextReporter::list(const Selection& selection) {
  console_.out(text_listing(selection, layout_));
}

void TextReporter::begin(const RunStart& start) {
  // Kept because later calls read the rounds, the case count, the filtered count and the
  // expectations file from it; begin therefore has to come before the first result.
  start_ = start;
  console_.out(running_heading(start));
}

void TextReporter::still_running(std::string_view name) {
  console_.out(long_running_notice(name, config_.notice_after));
}

void TextReporter::finished(const CaseResult& result) {
  // terse_mark also advances shown_, so it must run just once for each result or the running count
  // goes wrong.
  console_.out(layout_ == Layout::pretty ? pretty_line(result) : terse_mark(result));
  keep(result);
}

void TextReporter::keep(const CaseResult& result) {
  counts_.add(result);
  if (result.outcome == Outcome::ok && config_.show_output) keep_first(successes_, result);
  if (result.outcome == Outcome::failed) {
    // The two lists are searched apart, so a case that fails once by time limit and once otherwise
    // shows in both sections, while a second failure of the same kind is dropped.
    keep_first(is_time_limit(result.end_cause) ? time_failures_ : failures_, result);
    if (start_.in_rounds()) keep_failed_round(result);
  }
  if (start_.in_rounds()) spreads_.add(result);
}

void TextReporter::keep_failed_round(const CaseResult& result) {
  auto found = std::find_if(failed_rounds_.begin(), failed_rounds_.end(),
                            [&](const auto& entry) { return entry.name == result.name; });
  if (found == failed_rounds_.end()) {
    found = failed_rounds_.insert(failed_rounds_.end(), FailedRounds{result.name, {}, 0});
  }
  // Counts each failed round even though `listed` is capped; the difference is what makes
  // failed_rounds_line add `, ...`.
  ++found->count;
  // Rounds overlap, so they may end out of order: the first rounds are the
  // smallest numbers seen, not the first seen.
  auto& listed = found->listed;
  // Put in at its sorted place, then the largest is dropped when the list is over its cap. If the
  // cap were 3, round 4 arriving at 2, 5, 9 would make 2, 4, 5, 9 and then 2, 4, 5.
  listed.insert(std::upper_bound(listed.begin(), listed.end(), result.round), result.round);
  if (listed.size() > listed_rounds) listed.pop_back();
}

// Builds the closing text from what keep and round_finished stored and prints it in one piece:
// outputs and names first, then the tables over rounds, then the summary. A run that was cut short
// prints none of it.
std::optional<std::string> TextReporter::end(const RunEnd& run) {
  // The interrupt's own line on stderr says what was cut short.
  if (!run.cut_by.empty()) return std::nullopt;
  std::string text;
  if (config_.show_output && !successes_.empty()) {
    text += results_section("successes", successes_);
  }
  if (!failures_.empty()) text += results_section("failures", failures_);
  if (!time_failures_.empty()) {
    text += results_section("failures (time limit exceeded)", time_failures_);
  }
  if (start_.in_rounds()) {
    text += failed_rounds_section(failed_rounds_, rounds_run_);
    text += spread_section(spreads_);
  }
  // For a run with a time to fill, the heading could give only that time, so the number of rounds
  // is told here.
  if (!start_.rounds_for.empty()) {
    text += "\nran " + count_label(rounds_run_, "round", "rounds") + '\n';
  }
  if (!start_.expectations.empty()) text += expectations_line(counts_, start_.expectations);
  text += summary_line(counts_, start_.filtered_out, run.elapsed, console_);
  console_.out(text);
  return std::nullopt;
}

void TextReporter::round_finished(const RoundEnd& round) {
  if (!start_.in_rounds()) return;
  // Stored before the terse layout returns, because end needs the number in both layouts.
  rounds_run_ = round.round;
  // The terse layout keeps its marks unbroken; its end says which rounds failed.
  if (layout_ == Layout::terse) return;
  std::string line = "round " + std::to_string(round.round);
  if (round.rounds > 0) line += " of " + std::to_string(round.rounds);
  // The verdict covers this round's results alone; counts_ runs over the whole run and is left for
  // the summary.
  line += ": " + verdict_counts(tally(round.results), console_);
  // The first failed name follows a colon and the others a comma: `round 2 of 5: FAILED. 3 passed;
  // 2 failed: a, b`.
  const char* separator = ": ";
  for (const auto& result : round.results) {
    if (result.outcome != Outcome::failed) continue;
    line.append(separator).append(result.name);
    separator = ", ";
  }
  console_.out(line + '\n');
}

// Builds `test NAME ... VERDICT` and adds notes behind the verdict. An ignored case with the
// reason `slow` gives `test a ... ignored, slow`, and gets no time even when times are asked for.
std::string TextReporter::pretty_line(const CaseResult& result) const {
  std::string line = "test " + result.name + " ... ";
  switch (result.outcome) {
    case Outcome::ok:
      line += console_.paint("ok", Tone::good);
      break;
    case Outcome::failed:
      line += console_.paint("FAILED", Tone::bad);
      if (is_time_limit(result.end_cause)) line += " (time limit exceeded)";
      line += unexpected_note(result);
      break;
    case Outcome::expected_failure: {
      // A result with this outcome must carry its expectation: both the kind and the place are
      // read from it.
      const bool flaky = result.expectation->expected == Expected::flaky;
      line += console_.paint(flaky ? "failed, accepted as flaky" : "failed as expected",
                             Tone::warning);
      line += " (" + result.expectation->where + ")";
      break;
    }
    case Outcome::ignored:
      line += console_.paint("ignored", Tone::warning);
      if (!result.ignore_reason.empty()) line += ", " + result.ignore_reason;
      break;
  }
  if (config_.report_time && result.outcome != Outcome::ignored) line += ' ' + time_note(result);
  return line + '\n';
}

std::string TextReporter::terse_mark(const CaseResult& result) {
  std::string text;
  switch (result.outcome) {
    case Outcome::ok:
      text = console_.paint(".", Tone::good);
      break;
    case Outcome::failed:
      text = console_.paint("F", Tone::bad);
      break;
    case Outcome::ignored:
      text = console_.paint("i", Tone::warning);
      break;
    case Outcome::expected_failure:
      text = console_.paint("x", Tone::warning);
      break;
  }
  // The counter goes up with each mark whatever the outcome; at a multiple of terse_line_width the
  // line is closed with the count so far.
  if (++shown_ % terse_line_width == 0) {
    // A run for a time has no total to show.
    text += ' ' + std::to_string(shown_);
    if (start_.rounds_for.empty()) {
      // max keeps the total right when `rounds` is 0: 30 cases then give `/30`, and with 4 rounds
      // `/120`.
      text += '/' + std::to_string(start_.count * std::max<std::size_t>(start_.rounds, 1));
    }
    text += '\n';
  }
  return text;
}

std::string TextReporter::time_note(const CaseResult& result) const {
  const std::string text = '<' + seconds_3(result.exec_time) + "s>";
  // The brackets are painted along with the time; a normal time stays plain.
  switch (time_band(result.exec_time, config_.thresholds)) {
    case TimeBand::critical:
      return console_.paint(text, Tone::bad);
    case TimeBand::warn:
      return console_.paint(text, Tone::warning);
    case TimeBand::normal:
      break;
  }
  return text;
}

std::string text_listing(const Selection& selection, TextReporter::Layout layout) {
  std::string text;
  for (const auto& planned : selection.cases) {
    text += std::string(planned.desc->name) + ": test\n";
  }
  if (layout == TextReporter::Layout::terse) return text;
  // An empty selection gives just `0 tests, 0 benchmarks`, with no blank line before it. The terse
  // listing has already returned without a total.
  if (!text.empty()) text += '\n';
  const auto count = selection.cases.size();
  text += std::to_string(count) + (count == 1 ? " test" : " tests") + ", 0 benchmarks\n";
  return text;
}

// Tells the threshold that was passed, not how long the case has been running.
std::string long_running_notice(std::string_view name, std::chrono::milliseconds threshold) {
  return "test " + std::string(name) + " has been running for over " + seconds_text(threshold) +
         " seconds\n";
}

void LogfileReporter::finished(const CaseResult& result) {
  // The round is not written, so a case told in 3 rounds gets 3 lines with the same name.
  output_.write(std::string(outcome_word(result.outcome)) + ' ' + result.name + '\n');
}

}  // namespace harness
