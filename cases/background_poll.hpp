#pragma once

#include <chrono>
#include "harness/source_location.hpp"
#include <string_view>
#include <vector>
#include <string>

#include "frame/process.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

/// How long a case waits for a `poll --once` to end after the message it
/// waits for was delivered. The poll is expected to end at once; the bound
/// only keeps a poll that never ends from holding the case forever.
inline constexpr std::chrono::seconds poll_end_limit{10};

/// Starts a tool process in the background for `home` (the three variables
/// of vesk_cmd, stdout and stderr on pipes, stdin inherited). A failed start
/// fails the case with `spawn_context` and the error.
frame::Child spawn_poll(const frame::SandboxHome& home, std::vector<std::string> args,
                        std::string_view spawn_context,
                        harness::SourceLocation where = harness::SourceLocation::current());

/// Waits for a background poll to end, draining its stdout and stderr
/// together, and gives what it yielded. Fails the case with `wait_context`
/// and the error when waiting fails, with the generic message and the error
/// when reading a pipe fails, and, after killing and reaping it, when the
/// poll has not ended within poll_end_limit.
frame::RunOutput wait_for_poll(frame::Child& poll, std::string_view wait_context,
                               harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace cases
