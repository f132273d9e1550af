/*
 * Writes a run as JSON objects, one per line, by joining fixed text with values encoded by
 * json_string and json_seconds. begin keeps the RunStart, which finished and end read to decide
 * which fields appear, so it has to come first. In a run in rounds, finished also collects the
 * spreads that end puts into the closing suite line. Before that line, end reports the cases that
 * were cut off or never started. json_listing describes a selection without a run.
 */
#include "harness/report/json_report.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "harness/text/text.hpp"

namespace harness {

namespace {

// A case without an ignore reason passes an empty text for ignore_message, so the field is present
// on every discovered line.
std::string discovered_line(const CaseDesc& desc) {
  return R"({ "type": "test", "event": "discovered", "name": )" + json_string(desc.name) +
         R"(, "ignore": )" + (desc.ignored ? "true" : "false") + R"(, "ignore_message": )" +
         json_string(desc.ignore_reason.value_or("")) + R"(, "source_path": )" +
         json_string(desc.source_file) + R"(, "start_line": )" + std::to_string(desc.start_line) +
         R"(, "start_col": )" + std::to_string(desc.start_column) + R"(, "end_line": )" +
         std::to_string(desc.end_line) + R"(, "end_col": )" + std::to_string(desc.end_column) +
         " }\n";
}

// [{ "step": "registered", "used": 0.31, "limit": 0.5, "limit_name": "settle time" }, ...]
std::string margins_array(const std::vector<Margin>& margins) {
  std::string text = "[";
  // The separator is empty before the first item and a comma afterwards, so no comma trails and an
  // empty list becomes "[]".
  const char* separator = "";
  for (const Margin& margin : margins) {
    text += separator;
    text += R"({ "step": )" + json_string(margin.step) + R"(, "used": )" +
            json_seconds(margin.used) + R"(, "limit": )" + json_seconds(margin.limit) +
            R"(, "limit_name": )" + json_string(margin.limit_name) + " }";
    separator = ", ";
  }
  return text + "]";
}

// `, "round": R` for a case of round R of a run in rounds; nothing otherwise.
std::string round_field(std::size_t round) {
  // The returned text brings its own leading comma, so callers can append it after a field without
  // testing the round themselves.
  if (round == 0) return {};
  return R"(, "round": )" + std::to_string(round);
}

// [{ "name": ..., "step": "registered", ..., "median": 0.12, ... }, ...]
std::string spread_array(const SpreadTable& spreads) {
  std::string text = "[";
  const char* separator = "";
  for (const SpreadTable::Entry* entry : spreads.sorted()) {
    const StepSpread& spread = entry->spread;
    text += separator;
    text += R"({ "name": )" + json_string(entry->name) + R"(, "step": )" +
            json_string(entry->step) + R"(, "limit_name": )" + json_string(entry->limit_name) +
            R"(, "limit": )" + json_seconds(spread.limit()) + R"(, "median": )" +
            json_seconds(spread.quantile(0.5)) + R"(, "p99": )" +
            json_seconds(spread.quantile(0.99)) + R"(, "worst": )" + json_seconds(spread.worst()) +
            R"(, "rounds": )" + std::to_string(spread.count()) + R"(, "past_half": )" +
            std::to_string(spread.past_half()) + " }";
    separator = ", ";
  }
  return text + "]";
}

// `, "expected": "fail", "unexpected": false, "expectation": "FILE:LINE"`:
// what the expectations file said of the case and whether the result
// differs from it (a failure a file without a line for the case does not
// expect, too).
std::string expectation_fields(const CaseResult& result) {
  const auto& note = result.expectation;
  // A note carries its own verdict. Without one the case counts as expected to pass, so only a
  // failure is unexpected.
  const bool unexpected = note ? note->unexpected : result.outcome == Outcome::failed;
  std::string fields = R"(, "expected": ")" +
                       std::string(expected_word(note ? note->expected : Expected::pass)) +
                       R"(", "unexpected": )" + (unexpected ? "true" : "false");
  if (note) fields += R"(, "expectation": )" + json_string(note->where);
  return fields;
}

// Why a failure stands against the expectations file, when it does.
std::string unexpected_reason(const CaseResult& result) {
  // A result with this end cause must carry an expectation, as it is read here without a test.
  if (result.end_cause == EndCause::unexpected_pass) {
    return "passed, expected to fail: " + result.expectation->where;
  }
  // A failure that was expected, or that has no note, falls through to the empty text, which the
  // caller takes as no reason to write.
  if (result.outcome == Outcome::failed && result.expectation && result.expectation->unexpected) {
    return "failed, but not as expected: " + result.expectation->where;
  }
  return {};
}

// `, "expectations": { "file": ..., "failed_as_expected": N, ... }`.
std::string expectations_field(const std::string& file, const Tally& counts) {
  return R"(, "expectations": { "file": )" + json_string(file) + R"(, "failed_as_expected": )" +
         std::to_string(counts.expected_failures) + R"(, "flaky_passed": )" +
         std::to_string(counts.flaky_passed) + R"(, "flaky_failed": )" +
         std::to_string(counts.flaky_failed) + " }";
}

}  // namespace

std::string json_seconds(std::chrono::duration<double> elapsed) {
  // The library prints a decimal point in any locale and enough digits to read back the same
  // double. A value that is not finite becomes null.
  return nlohmann::json(elapsed.count()).dump();
}

JsonReporter::JsonReporter(ReportOutput output, const ReportConfig& config)
    : output_(std::move(output)), config_(config) {}

void JsonReporter::list(const Selection& selection) { output_.write(json_listing(selection)); }

void JsonReporter::begin(const RunStart& start) {
  start_ = start;
  std::string line =
      R"({ "type": "suite", "event": "started", "test_count": )" + std::to_string(start.count);
  if (start.shuffle_seed) line += R"(, "shuffle_seed": )" + std::to_string(*start.shuffle_seed);
  output_.write(line + " }\n");
}

void JsonReporter::started(std::string_view name, std::size_t round) {
  output_.write(R"({ "type": "test", "event": "started", "name": )" + json_string(name) +
                round_field(round) + " }\n");
}

void JsonReporter::finished(const CaseResult& result) {
  // The object stays open while optional fields are appended, each with its own leading comma; the
  // closing brace is added at the write.
  std::string line = R"({ "type": "test", "name": )" + json_string(result.name) +
                     R"(, "event": ")" + std::string(outcome_word(result.outcome)) + '"' +
                     round_field(result.round);
  if (config_.report_time && result.outcome != Outcome::ignored) {
    line += R"(, "exec_time": )" + json_seconds(result.exec_time);
  }
  const bool failed = result.outcome == Outcome::failed;
  // A failure or an expected failure shows its output regardless of the settings, while a passing
  // case needs show_output. An ignored case never shows any.
  const bool shown = (result.outcome == Outcome::ok && config_.show_output) ||
                     result.outcome == Outcome::expected_failure;
  if ((failed || shown) && !result.output.empty()) {
    line += R"(, "stdout": )" + json_string(result.output);
  }
  // The time limit is tested first, so the line holds at most one reason even when the failure
  // also goes against the expectations file. An ordinary failure gets no reason field.
  if (failed && is_time_limit(result.end_cause)) {
    line += R"(, "reason": "time limit exceeded")";
  } else if (const auto reason = unexpected_reason(result); !reason.empty()) {
    line += R"(, "reason": )" + json_string(reason);
  }
  // An empty file name means the run has no expectations, and the related fields are then left out
  // here and in the suite line.
  if (!start_.expectations.empty()) line += expectation_fields(result);
  if (result.outcome == Outcome::ignored && !result.ignore_reason.empty()) {
    line += R"(, "message": )" + json_string(result.ignore_reason);
  }
  if (!result.margins.empty()) line += R"(, "margins": )" + margins_array(result.margins);
  if (!result.left_behind.empty()) {
    line += R"(, "left_behind": [)";
    const char* separator = "";
    for (const std::string& process : result.left_behind) {
      line += separator + json_string(process);
      separator = ", ";
    }
    line += ']';
  }
  output_.write(line + " }\n");
  // Outside rounds nothing is collected, and end leaves out the spread field by the same test.
  if (start_.in_rounds()) spreads_.add(result);
}

std::optional<std::string> JsonReporter::end(const RunEnd& run) {
  // Unfinished cases are reported as failed with what cut the run as the reason; cases that never
  // started get their own event and not_run_reason instead.
  for (const auto& unfinished : run.unfinished) {
    output_.write(R"({ "type": "test", "name": )" + json_string(unfinished.name) +
                  R"(, "event": "failed")" + round_field(unfinished.round) + R"(, "reason": )" +
                  json_string(run.cut_by) + " }\n");
  }
  for (const auto& not_started : run.not_started) {
    output_.write(R"({ "type": "test", "name": )" + json_string(not_started.name) +
                  R"(, "event": "not_run")" + round_field(not_started.round) + R"(, "reason": )" +
                  json_string(run.not_run_reason) + " }\n");
  }
  const Tally& counts = run.counts;
  // counts.failed is taken to leave out the unfinished cases, so they are added: 2 failed and 1
  // unfinished give 3.
  const std::size_t failed = counts.failed + run.unfinished.size();
  // A run that was cut short is a failed suite even when no case failed.
  std::string line = R"({ "type": "suite", "event": ")" +
                     std::string(failed > 0 || !run.cut_by.empty() ? "failed" : "ok") +
                     R"(", "passed": )" + std::to_string(counts.passed) + R"(, "failed": )" +
                     std::to_string(failed) + R"(, "ignored": )" + std::to_string(counts.ignored) +
                     R"(, "measured": 0, "filtered_out": )" + std::to_string(start_.filtered_out) +
                     R"(, "exec_time": )" + json_seconds(run.elapsed);
  if (!run.not_started.empty()) {
    line += R"(, "not_run": )" + std::to_string(run.not_started.size());
  }
  if (!run.cut_by.empty()) line += R"(, "reason": )" + json_string(run.cut_by);
  if (!start_.expectations.empty()) line += expectations_field(start_.expectations, counts);
  if (start_.in_rounds()) line += R"(, "spread": )" + spread_array(spreads_);
  output_.write(line + " }\n");
  // Closing comes after the last line because a report file gets its content only then. A failure
  // to write it becomes the result of end.
  return output_.close();
}

std::string json_listing(const Selection& selection) {
  std::string text = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
  std::size_t ignored = 0;
  for (const auto& planned : selection.cases) {
    text += discovered_line(*planned.desc);
    if (planned.desc->ignored) ++ignored;
  }
  // Ignored cases are part of this count, and total equals tests because benchmarks is fixed at 0:
  // three cases with one ignored give tests 3, total 3, ignored 1.
  const auto count = std::to_string(selection.cases.size());
  return text + R"({ "type": "suite", "event": "completed", "tests": )" + count +
         R"(, "benchmarks": 0, "total": )" + count + R"(, "ignored": )" + std::to_string(ignored) +
         " }\n";
}

}  // namespace harness
