#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace harness {

/// The colour an outcome word is shown in.
enum class Tone { good, bad, warning };

/// The harness's two output streams behind one lock, so lines written by
/// different threads never interleave. Every write is flushed at once and
/// checked: the first write to standard output that fails is remembered
/// (with its errno) and told to `on_out_failure`, and nothing more is
/// written there, so a report that could not be written whole is never
/// taken for one that was.
class Console {
 public:
  /// Told the errno of the first failed write to standard output, on the
  /// writing thread, with the console's lock held (so it must not write to
  /// the console).
  using FailureHandler = std::function<void(int error)>;

  /// Writes to `out` and `err`; `color` turns on ANSI colour for `paint`.
  Console(std::ostream& out, std::ostream& err, bool color, FailureHandler on_out_failure = {});

  /// Writes `text` to standard output, unless a write there failed before.
  void out(std::string_view text);
  /// Writes `text` to standard error.
  void err(std::string_view text);
  /// `word` in the colour of `tone` when colour is on, else unchanged.
  std::string paint(std::string_view word, Tone tone) const;
  /// The errno of the first failed write to standard output, if one failed.
  std::optional<int> out_failure() const;

 private:
  mutable std::mutex lock_;
  std::ostream& out_;
  std::ostream& err_;
  bool color_;
  FailureHandler on_out_failure_;
  std::optional<int> out_failure_;
};

}  // namespace harness
