/*
 * Starts a tool process in the background of a case and later waits for it to end. spawn_poll
 * notes the start in a record and hands that record on inside the BackgroundTool, where
 * wait_for_poll notes the end. Failures in either step leave through calls that do not return.
 */
#include "frame/background_poll.hpp"

#include <system_error>
#include <utility>

#include "frame/checks.hpp"
#include "frame/os_error.hpp"
#include "harness/case.hpp"

namespace frame {

namespace {

// The shell line that starts the same process in the background of a shell.
std::string background_command(const process::SpawnRequest& request) {
  std::string line = shell_quote(request.program);
  for (const std::string& arg : request.args) line += ' ' + shell_quote(arg);
  // The ampersand stays outside the quoting, so a shell reads it as its background operator and
  // not as an argument.
  return line + " &";
}

}  // namespace

BackgroundTool spawn_poll(const SandboxHome& home, std::vector<std::string> args,
                          std::string_view spawn_context, harness::SourceLocation where) {
  const process::SpawnRequest request = background_tool(home, std::move(args));
  // Made before the start, so that a start that fails can be noted too.
  RunRecord record(background_command(request));
  record.note("started", /*timed=*/true);
  try {
    return {start_tool(request), command_line(request.program, request.args), record};
  } catch (const std::system_error& e) {
    record.could_not_start(e.code());
    fail_with_error(spawn_context, e.code(), where);
  }
}

// The timeout message below spells out 10 s, so a changed bound stops the build until that text is
// changed with it.
static_assert(poll_end_limit == std::chrono::seconds{10}, "the failure message names the bound");

RunOutput wait_for_poll(BackgroundTool& poll, std::string_view wait_context,
                        harness::SourceLocation where) {
  RunOutput output;
  try {
    output = named_run(poll.process.communicate({}, {.limit = poll_end_limit}), poll.command);
  } catch (const std::system_error& e) {
    poll.record.note("waiting for it failed: " + describe_error(e.code()), /*timed=*/true);
    fail_with_error(wait_context, e.code(), where);
  }
  // The end is recorded before the checks below, which may end the case.
  poll.record.note("ended", /*timed=*/true);
  poll.record.ended(output);
  // The limit's kill has already reaped the poll: nothing is left of it.
  if (output.timed_out) {
    harness::fail("poll did not end within 10 s after the message was delivered", where);
  }
  check_read_whole(output, poll.command, where);
  return output;
}

}  // namespace frame
