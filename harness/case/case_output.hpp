#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "harness/report/console.hpp"

namespace harness {

/// The output of one running case. Capturing, it collects what the case
/// prints; passing through, it writes at once to the console's stdout. Once
/// closed, further text (from a thread of the case that is still ending)
/// goes straight to the console's stdout.
class CaseOutput {
 public:
  /// Writes to `console` at once when `pass_through`; captures otherwise.
  /// `console` must outlive every thread that writes here.
  CaseOutput(Console& console, bool pass_through);

  /// Adds `text` to the case's output.
  void write(std::string_view text);
  /// Ends the case's output and returns what was captured.
  std::string close();

 private:
  std::mutex lock_;
  std::string captured_;
  bool open_ = true;
  Console& console_;
  const bool pass_through_;
};

}  // namespace harness
