/*
 * Turns what a run's rounds showed into a new expectations file. Each finished result, which may
 * already be judged, is reduced to passed or failed and tallied by case name, along with the fixed
 * text its failures share. When the run ends whole, an Updater walks the old lines in order,
 * keeps, changes or drops each by its tally, then appends lines for failed cases that had none.
 * The file is written and closed before the changes are reported on stderr.
 */
#include "harness/expect/update.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "files/files.hpp"
#include "harness/text/path_text.hpp"

namespace harness {

namespace {

// Where the suite's failure messages begin to show what a run gave.
constexpr std::array run_text_markers{std::string_view("got:"), std::string_view("got stdout:"),
                                      std::string_view("captured stdout:"),
                                      std::string_view("stdout captured:"),
                                      std::string_view("(status:")};

std::string temp_folder_text() {
  try {
    return path_text(files::temp_folder());
  } catch (const std::system_error&) {
    // No temporary folder: no case made a home there either.
    return {};
  }
}

// How a case ended, before its expectations file judged it: passed or not
// (an ignored case did not run).
std::optional<bool> passed_as_run(const CaseResult& result) {
  switch (result.outcome) {
    case Outcome::ok:
      return true;
    case Outcome::failed:
      // judge_pass turns a pass that a `fail` line contradicts into a failed result with this end
      // cause. It has to count as a pass here, or the outdated line would never be removed.
      return result.end_cause == EndCause::unexpected_pass;
    case Outcome::expected_failure:
      return false;
    case Outcome::ignored:
      break;
  }
  return std::nullopt;
}

// The outcome a line gives a case that passed and failed as `seen` did.
Expected outcome_for(const SeenCase& seen) {
  return seen.passed > 0 ? Expected::flaky : Expected::fail;
}

std::string rounds_note(const SeenCase& seen) {
  return " (passed " + std::to_string(seen.passed) + ", failed " + std::to_string(seen.failed) +
         ")";
}

// The line for a case that has one for this system, as `seen` calls for;
// none when it goes. A line that names other systems too keeps them.
std::optional<ExpectationEntry> updated_entry(ExpectationEntry entry, const SeenCase& seen,
                                              Platform platform) {
  if (entry.outcome == Expected::skip) return entry;
  if (seen.failed == 0) {
    if (entry.outcome != Expected::fail) return entry;
    // An empty list means every system and a single tag means this one alone, so either way the
    // whole line goes. The size is tested before erasing because a list emptied by the erase would
    // come to mean every system.
    if (entry.platforms.size() < 2) return std::nullopt;
    std::erase(entry.platforms, platform);
    return entry;
  }
  if (seen.passed > 0) entry.outcome = Expected::flaky;
  // When the failures share no fixed text this clears the line's text, and the line then accepts
  // any failure message.
  if (seen.off_text) entry.text = seen.fixed;
  return entry;
}

// A line for other systems takes this one too when what it says fits what
// the case did here.
std::optional<ExpectationEntry> widened_entry(ExpectationEntry entry, const SeenCase& seen,
                                              Platform platform) {
  const bool fits = entry.outcome == Expected::flaky ||
                    (entry.outcome == Expected::fail && seen.passed == 0);
  if (!fits || seen.off_text) return std::nullopt;
  entry.platforms.push_back(platform);
  return entry;
}

class Updater {
 public:
  Updater(const Expectations& base, const std::map<std::string, SeenCase, std::less<>>& seen,
          Platform platform)
      : base_(base), seen_(seen), platform_(platform) {
    updated_.expectations.file = base.file;
    updated_.expectations.crlf = base.crlf;
  }

  UpdatedExpectations run() {
    for (const ExpectationLine& line : base_.lines) update_line(line);
    for (const auto& [name, seen] : seen_) {
      // The map is walked in name order, which sorts the new lines. line_of ignores systems on
      // purpose: a case may be named on one line at most, so a line for other systems also rules
      // out adding one.
      if (seen.failed > 0 && !base_.line_of(name)) add_entry(name, seen);
    }
    // Moves the result out, so an Updater is good for a single run.
    return std::move(updated_);
  }

 private:
  void update_line(const ExpectationLine& line) {
    const auto found = line.entry ? seen_.find(line.entry->case_name) : seen_.end();
    if (found == seen_.end()) return keep(line);
    const SeenCase& seen = found->second;
    if (line.entry->applies_to(platform_)) {
      return replace(line, updated_entry(*line.entry, seen, platform_), seen);
    }
    if (seen.failed == 0) return keep(line);
    if (auto widened = widened_entry(*line.entry, seen, platform_)) {
      return replace(line, std::move(widened), seen);
    }
    // The line does not fit and a second one for the case is not allowed, so it stays as it is and
    // the change list asks for a hand edit.
    keep(line);
    updated_.changes.push_back("`" + line.entry->case_name + "` failed" + rounds_note(seen) +
                               ", but its line is for other systems and says otherwise: `" +
                               line.text + "`; edit it by hand");
  }

  void keep(const ExpectationLine& line) { updated_.expectations.lines.push_back(line); }

  void replace(const ExpectationLine& line, std::optional<ExpectationEntry> entry,
               const SeenCase& seen) {
    if (!entry) {
      updated_.changes.push_back("removed `" + line.text + "`: it passed" + rounds_note(seen));
      return;
    }
    const std::string text = entry_line(*entry);
    // Both sides are compared in entry_line's form, not with the line as written, so an entry that
    // did not change keeps its own layout.
    if (text == entry_line(*line.entry)) return keep(line);
    updated_.changes.push_back("changed `" + line.text + "` to `" + text + "`" + rounds_note(seen));
    updated_.expectations.lines.push_back({text, std::move(entry)});
  }

  void add_entry(const std::string& name, const SeenCase& seen) {
    ExpectationEntry entry{name, outcome_for(seen), {}, seen.fixed,
                           std::string(reason_placeholder)};
    const std::string text = entry_line(entry);
    updated_.changes.push_back("added `" + text + "`" + rounds_note(seen));
    updated_.expectations.lines.push_back({text, std::move(entry)});
  }

  // Both references must outlive the Updater, which exists only within the call to
  // updated_expectations.
  const Expectations& base_;
  const std::map<std::string, SeenCase, std::less<>>& seen_;
  Platform platform_;
  UpdatedExpectations updated_;
};

}  // namespace

UpdatedExpectations updated_expectations(const Expectations& base,
                                         const std::map<std::string, SeenCase, std::less<>>& seen,
                                         Platform platform) {
  return Updater(base, seen, platform).run();
}

std::string fixed_text(std::string_view message, std::string_view temp_folder) {
  std::size_t end = std::min(message.find('\n'), message.size());
  // An absent marker gives npos, the largest size, so min leaves the end alone. For `status
  // differs, got: 3` the cut falls at 16, and dropping the trailing comma and space leaves `status
  // differs`.
  for (const std::string_view marker : run_text_markers) end = std::min(end, message.find(marker));
  // An empty string is found at position 0 and would cut the whole message away, hence the test.
  if (!temp_folder.empty()) end = std::min(end, message.find(temp_folder));
  std::string_view text = message.substr(0, end);
  const auto last = text.find_last_not_of(" \t,;:");
  return std::string(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1));
}

ExpectationUpdate::ExpectationUpdate(Expectations base, Platform platform, ReportOutput output,
                                     Console& console)
    : base_(std::move(base)),
      platform_(platform),
      output_(std::move(output)),
      console_(console),
      temp_folder_(temp_folder_text()) {}

void ExpectationUpdate::finished(const CaseResult& result) {
  const auto passed = passed_as_run(result);
  if (!passed) return;
  SeenCase& seen = seen_[result.name];
  if (*passed) {
    ++seen.passed;
    return;
  }
  // The fixed text of a failure of the case's own check; a time limit has none.
  std::optional<std::string> fixed;
  if (result.end_cause == EndCause::check) fixed = fixed_text(result.failure_text, temp_folder_);
  // An empty text would match every message, so it counts as none.
  if (fixed && fixed->empty()) fixed.reset();
  // The first failure sets the text and a differing one clears it for good: after `a`, `b`, `b`
  // the third differs from none and clears it again.
  if (seen.failed == 0) {
    seen.fixed = std::move(fixed);
  } else if (seen.fixed != fixed) {
    seen.fixed.reset();
  }
  ++seen.failed;
  // Whatever systems the case's line is for: a line widened to this one
  // must hold here too.
  if (const auto index = base_.line_of(result.name)) {
    const auto& text = base_.lines[*index].entry->text;
    if (text && result.failure_text.find(*text) == std::string::npos) seen.off_text = true;
  }
}

std::optional<std::string> ExpectationUpdate::end(const RunEnd& run) {
  // The tallies of a cut run may lack rounds or cases, so no line is changed on their account.
  if (!run.cut_by.empty()) {
    console_.err("note: the expectations file was not updated: the run was " + run.cut_by + '\n');
    return std::nullopt;
  }
  const UpdatedExpectations updated = updated_expectations(base_, seen_, platform_);
  output_.write(expectations_text(updated.expectations));
  // A failed close is returned before any change is reported as made.
  if (auto reason = output_.close()) return reason;
  std::string lines;
  const std::string head = "expectations: " + base_.file + ": ";
  for (const std::string& change : updated.changes) lines += head + change + '\n';
  if (updated.changes.empty()) lines = head + "nothing to change\n";
  console_.err(lines);
  return std::nullopt;
}

}  // namespace harness
