#include "harness/console.hpp"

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

Console::Console(std::ostream& out, std::ostream& err, bool color)
    : out_(out), err_(err), color_(color) {}

void Console::out(std::string_view text) {
  std::lock_guard guard(lock_);
  out_ << text;
  out_.flush();
}

void Console::err(std::string_view text) {
  std::lock_guard guard(lock_);
  err_ << text;
  err_.flush();
}

std::string Console::paint(std::string_view word, Tone tone) const {
  if (!color_) return std::string(word);
  std::string painted(ansi_code(tone));
  painted += word;
  painted += ansi_reset;
  return painted;
}

}  // namespace harness
