#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "harness/system/stop_request.hpp"

namespace harness {

/// One destination of the run's output (its stdout or its stderr), written
/// from a thread of its own out of a bounded queue, so that no caller waits
/// for a reader while holding anything the run needs: a caller only queues,
/// and waits only while `queue_limit` bytes are queued already.
///
/// A stop request ends every wait: once it is requested, whatever the
/// destination does not take at once is given up (see write_all), the queue
/// is dropped and the writer is *cut short*; a report written to it is then
/// incomplete. The first failed write is remembered (with its errno) and
/// told to the failure handler, and nothing more is written. A descriptor
/// in non-blocking mode is waited for, never failed.
///
/// Windows: a write blocks until the reader takes it; a stop lets every
/// caller go on at once, and `finish` writes what is queued for a regular
/// file whole, and for a pipe or console only while it takes it (half a
/// second at most without a batch taken): a write that waits for a reader
/// is then left to its thread, which ends with the process.
class OutputWriter {
 public:
  /// Told the errno of the first failed write, on the writing thread, with
  /// nothing of the writer held.
  using FailureHandler = std::function<void(int error)>;

  /// Bytes queued past which a caller waits for the destination.
  static constexpr std::size_t queue_limit = std::size_t{1} << 20;

  /// Writes to the descriptor `fd` (on Windows a C runtime descriptor);
  /// `stop` (may be null) cuts a wait short.
  OutputWriter(int fd, const StopRequest* stop, FailureHandler on_failure = {});
  /// Writes to `stream` on the caller's thread (a test's in-memory run).
  explicit OutputWriter(std::ostream& stream, FailureHandler on_failure = {});
  /// Finishes (see `finish`).
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  /// Queues `text`, unless a write failed or the writer was cut short.
  void write(std::string_view text);
  /// Returns once all that was queued is written, or the writer failed or
  /// was cut short; writes nothing more afterwards.
  void finish();
  /// The errno of the first failed write, if one failed.
  std::optional<int> failure() const;
  /// Whether a stop request cut the output short.
  bool cut_short() const;

 private:
  struct State;
  void start_thread();

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace harness
