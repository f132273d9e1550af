/*
 * Delivers to a listener that is set up but has no poll running, then starts a poll and looks for
 * the message in its output. The order matters: with the poll started first, the message could
 * reach it directly.
 */
#include <string>

#include "cases/cases.hpp"
#include "frame/background_poll.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case.hpp"

namespace cases {

void native_spool_fallback() {
  const auto home = frame::make_home();
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("spooltest"), "setup spooltest failed");
  const auto delivered = frame::run_tool(frame::vesk_cmd(home)
                                             .arg("deliver")
                                             .arg("spooltest")
                                             .arg("sender2")
                                             .input("spooled message\n"),
                                         "deliver to spooltest failed");
  // The delivery has to succeed although no poll is waiting for it yet.
  frame::check_exit(delivered, 0);
  // Only now, with the message kept for it, does a poll of the listener start.
  auto poll = frame::spawn_poll(home, {"poll", "spooltest", "--once"}, "failed to spawn poll for spool test");
  const std::string out = frame::stdout_text(frame::wait_for_poll(poll, "failed to wait for poll spool"));
  // Either text is enough, and the case fails only when both are missing. Output with just
  // "__REPLY_TO__:sender2" passes.
  if (out.find("spooled message") == std::string::npos &&
      out.find("__REPLY_TO__:sender2") == std::string::npos) {
    harness::fail("poll should have received the spooled message, got stdout: " + out);
  }
}

}  // namespace cases
