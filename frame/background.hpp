#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame/line_reader.hpp"
#include "frame/run_record.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/source_location.hpp"
#include "process/child.hpp"
#include "process/native_handle.hpp"

namespace frame {

// Tool processes a case keeps running in the background while it makes
// other runs, and the reading of their output as it comes.

/// How long a case waits for a `poll --once` to end after the message it
/// waits for was delivered. The poll is expected to end at once; the bound
/// only keeps a poll that never ends from holding the case forever.
inline constexpr std::chrono::seconds poll_end_limit{10};

using Clock = std::chrono::steady_clock;

class PollWatch;

/// What a registration watch read of a stream: the bytes it kept (at most
/// process::kept_stream_limit) and whether the stream brought more.
struct WatchRead {
  std::string bytes;
  bool cut = false;
};

/// A tool process that a case keeps running in the background, and how
/// failure messages name it. Dropped while it runs (the case failed on the
/// way), its process group is killed and reaped; however it ended, its block
/// in the transcript then ends with how it ended and its standard error.
///
/// Beyond what the case checks, it can time two steps that the case gives a
/// fixed time: its registration (time_registration) and its end after the
/// message that should wake it (note_wake). Each is recorded as a
/// harness::Margin of the case and noted in the transcript; neither changes
/// what the case reads, waits for or checks.
class BackgroundTool {
 public:
  /// A started process of `context`'s case, named `command`, recorded in
  /// `record`.
  BackgroundTool(process::Child process, std::string command, RunRecord record,
                 harness::CaseContext context);
  BackgroundTool(BackgroundTool&& other) noexcept = default;
  BackgroundTool& operator=(BackgroundTool&&) = delete;
  ~BackgroundTool();

  process::Child process;
  std::string command;
  /// Its block in the case's transcript: when it started, what the case saw
  /// of it, how it ended.
  RunRecord record;

  /// Takes the process's stdout pipe, for a reader of the case's own; its
  /// end of the transcript then leaves stdout to what that reader noted.
  process::OwnedHandle take_stdout();

  /// Watches, on a thread of its own, for the first line of the process's
  /// standard error that holds `ready_line` (a last line without "\n"
  /// counts as soon as it holds it), and for the process's end. The stream
  /// is read in blocks as it comes, to its end; every byte read is kept (up
  /// to process::kept_stream_limit) and the case puts it back in front of
  /// what is read next, so the case sees the stream byte for byte. When the line comes, the time since the
  /// start is recorded as the margin "registered" of the `settle` time.
  void time_registration(std::string ready_line, std::chrono::milliseconds settle);

  /// When the watch saw the process end; nothing when there is no watch or
  /// it did not see the end (kept once the watch has ended).
  std::optional<Clock::time_point> exit_seen() const;

  /// Records the margin "woke": the time from `since` to the process's end
  /// (as the watch saw it come, or now when there is no watch), of
  /// `deadline`. For a process that has ended.
  void note_wake(Clock::time_point since, std::chrono::milliseconds deadline);

  /// Ends the watch, if any, and hands back the stderr pipe; returns the
  /// bytes it read, which the caller puts in front of what it reads next.
  WatchRead end_watch();

  /// Marks the end as recorded: the case has put how it ended in the
  /// transcript itself.
  void end_recorded() { end_recorded_ = true; }

 private:
  void record_end() noexcept;

  harness::CaseContext context_;
  Clock::time_point started_;
  std::unique_ptr<PollWatch> watch_;
  std::optional<Clock::time_point> exit_seen_;
  bool stdout_taken_ = false;
  bool end_recorded_ = false;
};

/// Waits `duration` as a fixed step of the case (the settle time, a quiet
/// window), recorded in the transcript as "sleep SECONDS" with the moment
/// it began and `why`.
void fixed_wait(const harness::CaseContext& context, std::chrono::milliseconds duration,
                std::string_view why);

/// Starts a tool process in the background for `home` (the three variables
/// of vesk_cmd, stdout and stderr on pipes, stdin inherited) as a process of
/// the home's case. A failed start fails the case with `spawn_context` and
/// the error.
BackgroundTool spawn_poll(const SandboxHome& home, std::vector<std::string> args,
                          std::string_view spawn_context,
                          harness::SourceLocation where = harness::SourceLocation::current());

/// Waits for a background poll to end, draining its stdout and stderr
/// together, and gives what it yielded. Fails the case with `wait_context`
/// and the error when waiting fails; as check_read_whole says when the
/// output cannot be read whole or a stream passed what the suite keeps of
/// it; and, after killing and reaping it, when the poll has not ended
/// within poll_end_limit.
ToolOutput wait_for_poll(BackgroundTool& poll, std::string_view wait_context,
                         harness::SourceLocation where = harness::SourceLocation::current());

/// Fails the case with kept_limit_message when the stdout of `poll`, which
/// `captured` read, passed what the suite keeps of a stream.
void check_captured_kept(const BackgroundTool& poll, const CapturedOutput& captured,
                         harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace frame
