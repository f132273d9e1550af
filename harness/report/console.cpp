/*
 * Passes text on to two output writers and wraps words in ANSI colour codes. The writers are
 * either borrowed from the caller or made here from plain streams and owned; out_ and err_ refer
 * to them in both cases, so the other methods need not tell them apart.
 */
#include "harness/report/console.hpp"

#include <utility>

namespace harness {

namespace {

std::string_view ansi_code(Tone tone) {
  switch (tone) {
    case Tone::good:
      return "\x1b[32m";
    case Tone::bad:
      return "\x1b[31m";
    case Tone::warning:
      return "\x1b[33m";
  }
  return "";
}

constexpr std::string_view ansi_reset = "\x1b[0m";

}  // namespace

Console::Console(OutputWriter& out, OutputWriter& err, bool color)
    : out_(out), err_(err), color_(color) {}

// The owned writers are declared before the references, so they exist by the time the references
// are bound to them.
Console::Console(std::ostream& out, std::ostream& err, bool color, FailureHandler on_out_failure)
    : own_out_(std::make_unique<OutputWriter>(out, std::move(on_out_failure))),
      own_err_(std::make_unique<OutputWriter>(err)),
      out_(*own_out_),
      err_(*own_err_),
      color_(color) {}

void Console::out(std::string_view text) { out_.write(text); }

std::optional<int> Console::out_failure() const { return out_.failure(); }

void Console::err(std::string_view text) { err_.write(text); }

std::string Console::paint(std::string_view word, Tone tone) const {
  if (!color_) return std::string(word);
  std::string painted(ansi_code(tone));
  painted += word;
  painted += ansi_reset;
  return painted;
}

}  // namespace harness
