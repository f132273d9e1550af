#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace harness {

/// The colour an outcome word is shown in.
enum class Tone { good, bad, warning };

/// The harness's two output streams behind one lock, so lines written by
/// different threads never interleave. Every write is flushed at once.
class Console {
 public:
  /// Writes to `out` and `err`; `color` turns on ANSI colour for `paint`.
  Console(std::ostream& out, std::ostream& err, bool color);

  /// Writes `text` to standard output.
  void out(std::string_view text);
  /// Writes `text` to standard error.
  void err(std::string_view text);
  /// `word` in the colour of `tone` when colour is on, else unchanged.
  std::string paint(std::string_view word, Tone tone) const;

 private:
  std::mutex lock_;
  std::ostream& out_;
  std::ostream& err_;
  bool color_;
};

}  // namespace harness
