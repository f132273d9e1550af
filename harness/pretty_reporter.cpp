#include "harness/pretty_reporter.hpp"

#include <string>

namespace harness {

void PrettyReporter::write_outcome(const CaseResult& result) {
  std::string line = "test " + result.name + " ... ";
  switch (result.outcome) {
    case Outcome::ok:
      line += console().paint("ok", Tone::good);
      break;
    case Outcome::failed:
      line += console().paint("FAILED", Tone::bad);
      break;
    case Outcome::ignored:
      line += console().paint("ignored", Tone::warning);
      if (!result.ignore_reason.empty()) line += ", " + result.ignore_reason;
      break;
  }
  console().out(line + '\n');
}

}  // namespace harness
