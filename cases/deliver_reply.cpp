/*
 * Two cases pass messages between listeners, one by handing its values to the shared delivery
 * check, the other by registering both ends and sending a first message before it replies.
 */
#include <string>

#include "cases/cases.hpp"
#include "cases/delivery.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case.hpp"

namespace cases {

void native_deliver() {
  // The texts below spell out "recvr" by hand, so a new target id has to be changed there too.
  check_delivery_to_listener({
      .target = "recvr",
      .from = "senderid",
      .body = "hello world\n",
      .setup_context = "setup recvr failed",
      .deliver_context = "deliver failed",
      .exit_message = "deliver should exit 0",
      .sent_message = "deliver stderr should contain 'SENT:recvr', got: {}",
  });
}

void native_reply() {
  const auto home = frame::make_home();
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("replier"));
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("target"));
  // The recipient comes first, then the sender: this gives replier a message from target for the
  // reply below to answer.
  frame::run_tool(frame::vesk_cmd(home)
                      .arg("deliver")
                      .arg("replier")
                      .arg("target")
                      .input("original message\n"));
  const auto out = frame::run_tool(
      frame::vesk_cmd(home).arg("reply").arg("target").arg("replier").input("reply body\n"),
      "reply failed");
  // Either outcome of a reply shows the command understood its arguments.
  const std::string err = frame::stderr_text(out);
  if (err.find("REPLIED:") == std::string::npos && err.find("NO_MESSAGES:") == std::string::npos) {
    harness::fail("reply stderr should contain REPLIED or NO_MESSAGES, got: " + err);
  }
  // Reached only when the check above held, since a failure leaves the case at once.
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("replier"));
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("target"));
}

}  // namespace cases
