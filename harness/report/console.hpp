#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "harness/report/output_writer.hpp"

namespace harness {

/// The colour an outcome word is shown in.
enum class Tone { good, bad, warning };

/// The harness's two output streams, each written whole line by line
/// through its OutputWriter, so lines written by different threads never
/// interleave and no caller waits for a reader (see OutputWriter). The
/// first write to standard output that fails is remembered (with its errno)
/// by its writer, and nothing more is written there, so a report that could
/// not be written whole is never taken for one that was.
class Console {
 public:
  /// Told the errno of the first failed write to standard output, on the
  /// writing thread (so it must not write to the console).
  using FailureHandler = OutputWriter::FailureHandler;

  /// Writes through `out` and `err`, which outlive it; `color` turns on
  /// ANSI colour for `paint`.
  Console(OutputWriter& out, OutputWriter& err, bool color);
  /// Writes to the streams `out` and `err` on the calling thread.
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
  std::unique_ptr<OutputWriter> own_out_;
  std::unique_ptr<OutputWriter> own_err_;
  OutputWriter& out_;
  OutputWriter& err_;
  bool color_;
};

}  // namespace harness
