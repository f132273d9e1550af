#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "process/native_handle.hpp"
#include "process/pipe_reader.hpp"

namespace frame {

/// The text a background poll has written to stdout so far, one "\n"-ended
/// line after another. Shared by the case and the thread that reads the
/// poll's stdout; each side takes the lock only for one append or one copy.
class CapturedOutput {
 public:
  /// Appends `line` and one "\n".
  void append_line(std::string_view line);
  /// A copy of the text as it stands, taken under the lock.
  std::string copy() const;
  /// Marks the capture as ended: nothing more will be appended.
  void end();
  /// Waits up to `timeout` for the capture to end; true when it has.
  bool wait_for_end(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_changed_;
  std::string text_;
  bool ended_ = false;
};

/// A thread that reads a pipe line by line into a CapturedOutput: a line
/// ends at "\n", which is taken off together with a "\r" right before it; a
/// last line without "\n" counts too. It stops at the end of the pipe, at the
/// first read error, or at the first line that is not valid UTF-8 (which is
/// not appended); then it closes the pipe and ends the capture. Dropping the
/// reader stops the thread wherever it is and joins it, so no reader ever
/// outlives its case.
class LineReader {
 public:
  /// Starts the thread through `threads`. Throws std::system_error when it
  /// cannot start.
  LineReader(process::OwnedHandle pipe, std::shared_ptr<CapturedOutput> output,
             const process::ThreadStarter& threads);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

 private:
  std::shared_ptr<std::string> pending_;  // a line not ended yet
  process::PipeReader reader_;
};

}  // namespace frame
