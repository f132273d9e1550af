#pragma once

#include <chrono>
#include "harness/source_location.hpp"
#include <string>
#include <string_view>
#include <vector>

#include "frame/run_record.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "process/child.hpp"

namespace frame {

/// How long a case waits for a `poll --once` to end after the message it
/// waits for was delivered. The poll is expected to end at once; the bound
/// only keeps a poll that never ends from holding the case forever.
inline constexpr std::chrono::seconds poll_end_limit{10};

/// A tool process that a case keeps running in the background, and how
/// failure messages name it. Dropped while it runs (the case failed on the
/// way), its process group is killed and reaped.
struct BackgroundTool {
  process::Child process;
  std::string command;
  /// Its block in the case's transcript: when it started, what the case saw
  /// of it, how it ended.
  RunRecord record;
};

/// Starts a tool process in the background for `home` (the three variables
/// of vesk_cmd, stdout and stderr on pipes, stdin inherited) as a process of
/// the running case. A failed start fails the case with `spawn_context` and
/// the error.
BackgroundTool spawn_poll(const SandboxHome& home, std::vector<std::string> args,
                          std::string_view spawn_context,
                          harness::SourceLocation where = harness::SourceLocation::current());

/// Waits for a background poll to end, draining its stdout and stderr
/// together, and gives what it yielded. Fails the case with `wait_context`
/// and the error when waiting fails; as check_read_whole says when the
/// output cannot be read whole; and, after killing and reaping it, when the
/// poll has not ended within poll_end_limit.
RunOutput wait_for_poll(BackgroundTool& poll, std::string_view wait_context,
                        harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace frame
