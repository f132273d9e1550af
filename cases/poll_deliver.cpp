/*
 * Sends one message between two runs of the tool: a poll waits in the background while a second
 * run delivers to it. The sender's confirmation is checked first, then what the poll printed.
 */
#include <chrono>
#include <thread>

#include "cases/cases.hpp"
#include "frame/background_poll.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

void native_poll_and_deliver() {
  const auto home = frame::make_home();
  // `--setup` makes the poll register "p2ptest" itself, so no separate setup run comes before it.
  auto poll = frame::spawn_poll(home, {"poll", "p2ptest", "--setup", "--once"}, "failed to spawn poll");
  // Time alone lets the poll register its listener and start waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto delivered = frame::run_tool(
      frame::vesk_cmd(home).arg("deliver").arg("p2ptest").arg("sender").input("hello via tcp\n"),
      "deliver failed");
  frame::check_contains(frame::stderr_text(delivered), "SENT:p2ptest",
                        "deliver should confirm SENT:p2ptest, got: {}");
  // `--once` lets the poll end after receiving, so its whole output can be read here.
  const auto polled = frame::wait_for_poll(poll, "failed to wait for poll");
  frame::check_contains(frame::stdout_text(polled), "hello via tcp",
                        "poll should have received the message, got stdout: {}");
}

}  // namespace cases
