/*
 * Prints one painted character per finished case and ends each full line with a running count.
 */
#include "harness/terse_reporter.hpp"

#include <string>

namespace harness {

namespace {

std::string mark(const CaseResult& result, const Console& console) {
  switch (result.outcome) {
    case Outcome::ok:
      return console.paint(".", Tone::good);
    case Outcome::failed:
      return console.paint("F", Tone::bad);
    case Outcome::ignored:
      return console.paint("i", Tone::warning);
  }
  return "?";
}

}  // namespace

void TerseReporter::write_outcome(const CaseResult& result) {
  std::string text = mark(result, console());
  // Counts before testing, so the 88th case closes the first line with " 88/" and the total.
  if (++shown_ % line_width == 0) {
    text += ' ' + std::to_string(shown_) + '/' + std::to_string(total()) + '\n';
  }
  console().out(text);
}

}  // namespace harness
