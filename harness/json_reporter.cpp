/*
 * Writes the run as JSON, one object per line, each joined as text in a fixed key order and handed
 * to console() in one piece with its newline. begin opens the suite, started and write_outcome
 * give a case's lines, and end closes with the totals from tally. Names, captured output and
 * ignore reasons pass through json_string, so a quote or newline in them cannot break the line.
 */
#include "harness/json_reporter.hpp"

#include <string>

#include "harness/json_text.hpp"

namespace harness {

void JsonReporter::begin(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  std::string line = R"({ "type": "suite", "event": "started", "test_count": )" +
                     std::to_string(count);
  if (shuffle_seed) line += R"(, "shuffle_seed": )" + std::to_string(*shuffle_seed);
  console().out(line + " }\n");
}

void JsonReporter::started(std::string_view name) {
  console().out(R"({ "type": "test", "event": "started", "name": )" + json_string(name) + " }\n");
}

void JsonReporter::still_running(std::string_view name) { (void)name; }

void JsonReporter::write_outcome(const CaseResult& result) {
  std::string line = R"({ "type": "test", "name": )" + json_string(result.name) +
                     R"(, "event": ")" + std::string(outcome_word(result.outcome)) + '"';
  // An ignored case gets no exec_time, even with show_times set.
  if (config().show_times && result.outcome != Outcome::ignored) {
    line += R"(, "exec_time": )" + json_seconds(result.exec_time);
  }
  // A failed case shows its output whatever the options, a passed one only under show_output; with
  // empty output the key is left out.
  const bool failed = result.outcome == Outcome::failed;
  const bool shown = result.outcome == Outcome::ok && config().show_output;
  if ((failed || shown) && !result.output.empty()) {
    line += R"(, "stdout": )" + json_string(result.output);
  }
  if (failed && result.failure_kind == FailureKind::time_limit) {
    line += R"(, "reason": "time limit exceeded")";
  }
  if (result.outcome == Outcome::ignored && !result.ignore_reason.empty()) {
    line += R"(, "message": )" + json_string(result.ignore_reason);
  }
  console().out(line + " }\n");
}

void JsonReporter::end(std::span<const CaseResult> results, std::size_t filtered_out,
                       std::chrono::duration<double> elapsed) {
  const Tally counts = tally(results);
  // A single failed case makes the whole suite "failed"; ignored ones do not count against it.
  console().out(R"({ "type": "suite", "event": ")" +
                std::string(counts.failed > 0 ? "failed" : "ok") +
                R"(", "passed": )" + std::to_string(counts.passed) +
                R"(, "failed": )" + std::to_string(counts.failed) +
                R"(, "ignored": )" + std::to_string(counts.ignored) +
                R"(, "measured": 0, "filtered_out": )" + std::to_string(filtered_out) +
                R"(, "exec_time": )" + json_seconds(elapsed) + " }\n");
}

}  // namespace harness
