#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "process/kept_stream.hpp"
#include "process/native_handle.hpp"
#include "process/pipe_reader.hpp"

namespace frame {

/// The text a background poll has written to stdout so far, one "\n"-ended
/// line after another, at most `limit` bytes of it (by default as much as
/// one run keeps of a stream, process::kept_stream_limit). Shared by the
/// case and the thread that reads the poll's stdout; each side takes the
/// lock only for one append or one copy.
class CapturedOutput {
 public:
  explicit CapturedOutput(std::size_t limit = process::kept_stream_limit) : limit_(limit) {}
  /// Appends `line` and one "\n"; a line that does not fit within the limit
  /// is dropped and marks the capture as cut.
  void append_line(std::string_view line);
  /// Marks the capture as cut: the stream brought more than the limit.
  void mark_cut();
  /// Whether the stream brought more than the limit: nothing after the
  /// last line kept was.
  bool cut() const;
  /// The most the capture keeps.
  std::size_t limit() const { return limit_; }
  /// A copy of the text as it stands, taken under the lock.
  std::string copy() const;
  /// Marks the capture as ended: nothing more will be appended.
  void end();
  /// Waits up to `timeout` for the capture to end; true when it has.
  bool wait_for_end(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_changed_;
  const std::size_t limit_;
  std::string text_;
  bool cut_ = false;
  bool ended_ = false;
};

/// `line` without its end: a last "\n" and a "\r" right before it, as a
/// poll's output is read (a tool may end its lines with "\r\n").
std::string_view without_line_end(std::string_view line);

/// A thread that reads a pipe line by line into a CapturedOutput: a line
/// ends at "\n", which is taken off together with a "\r" right before it; a
/// last line without "\n" counts too. It stops at the end of the pipe, at the
/// first read error, or at the first line that is not valid UTF-8 (which is
/// not appended); then it closes the pipe and ends the capture. Once the
/// capture is cut (a line, or a line not ended yet, would pass its limit),
/// it reads on to the end and drops what it reads. Dropping the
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
