#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "frame/unique_fd.hpp"

namespace cases {

/// The text a background poll has written to stdout so far, one "\n"-ended
/// line after another. Shared by the case and the thread that reads the
/// poll's stdout; each side takes the lock only for one append or one copy.
class CapturedOutput {
 public:
  /// Appends `line` and one "\n".
  void append_line(std::string_view line);
  /// A copy of the text as it stands, taken under the lock.
  std::string copy() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

/// Reads `pipe` line by line into `output`: a line ends at "\n", which is
/// taken off together with a "\r" right before it; a last line without "\n"
/// counts too. Stops at the end of the pipe, at the first read error, or at
/// the first line that is not valid UTF-8 (which is not appended); then
/// closes the pipe. Meant as the body of the reader thread.
void read_lines_into(frame::UniqueFd pipe, std::shared_ptr<CapturedOutput> output);

}  // namespace cases
