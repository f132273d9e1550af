/*
 * Turns each finished case into one console line: the name, the outcome word painted by the
 * console, then any detail and the time. write_outcome builds the whole line before handing it
 * over in a single call, and time_note supplies the time text, coloured by its band.
 */
#include "harness/pretty_reporter.hpp"

#include <string>

#include "harness/report_sections.hpp"

namespace harness {

void PrettyReporter::write_outcome(const CaseResult& result) {
  std::string line = "test " + result.name + " ... ";
  switch (result.outcome) {
    case Outcome::ok:
      line += console().paint("ok", Tone::good);
      break;
    case Outcome::failed:
      line += console().paint("FAILED", Tone::bad);
      if (result.failure_kind == FailureKind::time_limit) line += " (time limit exceeded)";
      break;
    case Outcome::ignored:
      line += console().paint("ignored", Tone::warning);
      if (!result.ignore_reason.empty()) line += ", " + result.ignore_reason;
      break;
  }
  // An ignored case gets no time, even when times are shown.
  if (config().show_times && result.outcome != Outcome::ignored) line += ' ' + time_note(result);
  console().out(line + '\n');
}

std::string PrettyReporter::time_note(const CaseResult& result) const {
  const std::string text = '<' + seconds_3(result.exec_time) + "s>";
  // A time exactly on a threshold stays in the band below it.
  switch (time_band(result.exec_time, config().thresholds)) {
    case TimeBand::critical:
      return console().paint(text, Tone::bad);
    case TimeBand::warn:
      return console().paint(text, Tone::warning);
    case TimeBand::normal:
      break;
  }
  return text;
}

}  // namespace harness
