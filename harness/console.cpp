/*
 * Writes to two streams under one lock and flushes each write. After the first failure on the
 * output stream, `out` returns without writing, while `err` carries on.
 */
#include "harness/console.hpp"

#include <cerrno>

#include "harness/write_all.hpp"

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

Console::Console(std::ostream& out, std::ostream& err, bool color, FailureHandler on_out_failure)
    : out_(out), err_(err), color_(color), on_out_failure_(std::move(on_out_failure)) {}

void Console::out(std::string_view text) {
  std::lock_guard guard(lock_);
  if (out_failure_) return;
  // Cleared so that a value left by earlier code is not taken for this write's error.
  errno = 0;
  out_ << text;
  out_.flush();
  if (out_) return;
  // The stream's errno is the failed write's: nothing runs between them.
  // A stream that failed without one (a test's) says EIO.
  const int error = errno != 0 ? errno : EIO;
  // Writing to a pipe without a reader raises SIGPIPE beside EPIPE. A blocked signal would stay
  // pending, so it is discarded before the handler runs.
  if (error == EPIPE) discard_pending_sigpipe();
  out_failure_ = error;
  if (on_out_failure_) on_out_failure_(error);
}

std::optional<int> Console::out_failure() const {
  std::lock_guard guard(lock_);
  return out_failure_;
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
