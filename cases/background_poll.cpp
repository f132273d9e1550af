#include "cases/background_poll.hpp"

#include <utility>

#include "frame/checks.hpp"
#include "harness/case.hpp"

namespace cases {

frame::Child spawn_poll(const frame::SandboxHome& home, std::vector<std::string> args,
                        std::string_view spawn_context, harness::SourceLocation where) {
  try {
    return frame::Child::spawn(frame::background_tool(home, std::move(args)));
  } catch (const std::system_error& e) {
    frame::fail_with_error(spawn_context, e.code(), where);
  }
}

namespace {

static_assert(poll_end_limit == std::chrono::seconds{10}, "the failure message names the bound");

// A poll past its bound is ended here rather than let go: nothing else would
// ever reap it, and its pipes would hold the case's reader forever.
[[noreturn]] void end_overdue_poll(frame::Child& poll, harness::SourceLocation where) {
  try {
    poll.kill();
    poll.wait();
  } catch (const std::system_error&) {
    // The failure below is the case's outcome either way.
  }
  harness::fail("poll did not end within 10 s after the message was delivered", where);
}

}  // namespace

frame::RunOutput wait_for_poll(frame::Child& poll, std::string_view wait_context,
                               harness::SourceLocation where) {
  std::optional<frame::ChildOutput> output;
  try {
    output = poll.communicate({}, poll_end_limit);
  } catch (const std::system_error& e) {
    frame::fail_with_error(wait_context, e.code(), where);
  }
  if (!output) end_overdue_poll(poll, where);
  if (output->read_error) frame::fail_unexpected(output->read_error, where);
  return frame::to_run_output(std::move(*output));
}

}  // namespace cases
