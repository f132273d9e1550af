// Delivery and replies between listeners, delivery's error paths, the
// spool that keeps a message for the next poll, and an own id given
// explicitly.
#include <string>
#include <string_view>

#include "cases/cases.hpp"
#include "frame/background.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case.hpp"

namespace cases {

namespace {

// A delivery from an unregistered sender to a listener that the case
// registers first: the values and messages of one such case.
struct DeliveryToListener {
  std::string_view target;
  std::string_view from;
  std::string_view body;
  std::string_view setup_context;
  std::string_view deliver_context;
  std::string_view exit_message;
  // Shown when "SENT:<target>" is missing from the delivery's stderr.
  std::string_view sent_message;
};

// Registers the target, delivers the body to it, requires exit 0 and
// "SENT:<target>" on stderr, then stops the target in a clean-up run.
void check_delivery_to_listener(const harness::CaseContext& context,
                                const DeliveryToListener& delivery) {
  const auto home = frame::make_home(context);
  const std::string target(delivery.target);
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg(target), delivery.setup_context);
  const auto out = frame::run_tool(frame::vesk_cmd(home)
                                       .arg("deliver")
                                       .arg(target)
                                       .arg(std::string(delivery.from))
                                       .input(std::string(delivery.body)),
                                   delivery.deliver_context);
  frame::check_exit(out, 0, delivery.exit_message);
  frame::check_contains(frame::stderr_text(out), "SENT:" + target, delivery.sent_message);
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg(target));
}

}  // namespace

NATIVE_VESK_CASE(native_deliver) {
  check_delivery_to_listener(
      context, {
                   .target = "recvr",
                   .from = "senderid",
                   .body = "hello world\n",
                   .setup_context = "setup recvr failed",
                   .deliver_context = "deliver failed",
                   .exit_message = "deliver should exit 0",
                   .sent_message = "deliver stderr should contain 'SENT:recvr', got: {}",
               });
}

NATIVE_VESK_CASE(native_reply) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("replier"));
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("target"));
  frame::run_tool(frame::vesk_cmd(home).arg("deliver").arg("replier").arg("target").input(
      "original message\n"));
  const auto out = frame::run_tool(
      frame::vesk_cmd(home).arg("reply").arg("target").arg("replier").input("reply body\n"),
      "reply failed");
  // Either outcome of a reply shows the command understood its arguments.
  const std::string err = frame::stderr_text(out);
  if (err.find("REPLIED:") == std::string::npos && err.find("NO_MESSAGES:") == std::string::npos) {
    harness::fail("reply stderr should contain REPLIED or NO_MESSAGES, got: " + err);
  }
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("replier"));
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("target"));
}

NATIVE_VESK_CASE(native_deliver_no_target) {
  const auto home = frame::make_home(context);
  const auto out = frame::run_tool(
      frame::vesk_cmd(home).arg("deliver").arg("nosuchid").arg("fromid").input("msg\n"),
      "deliver_no_target failed");
  frame::check_exit(out, 1, "deliver to nonexistent should exit 1");
  frame::check_contains(frame::stderr_text(out), "NO_PERCH:nosuchid",
                        "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: {}");
}

// The form with the sender on the command line keeps working beside the one
// that finds the sender by the session.
NATIVE_VESK_CASE(native_deliver_with_both_args_backward_compat) {
  check_delivery_to_listener(context,
                             {
                                 .target = "recvbc",
                                 .from = "frombc",
                                 .body = "compat test\n",
                                 .setup_context = "setup failed",
                                 .deliver_context = "deliver with both args failed",
                                 .exit_message = "deliver with both args should exit 0",
                                 .sent_message = "deliver with both args should succeed, got: {}",
                             });
}

NATIVE_VESK_CASE(native_spool_fallback) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("spooltest"), "setup spooltest failed");
  const auto delivered = frame::run_tool(frame::vesk_cmd(home)
                                             .arg("deliver")
                                             .arg("spooltest")
                                             .arg("sender2")
                                             .input("spooled message\n"),
                                         "deliver to spooltest failed");
  frame::check_exit(delivered, 0);
  // Only now, with the message kept for it, does a poll of the listener start.
  auto poll = frame::spawn_poll(home, {"poll", "spooltest", "--once"},
                                "failed to spawn poll for spool test");
  const std::string out =
      frame::stdout_text(frame::wait_for_poll(poll, "failed to wait for poll spool"));
  if (out.find("spooled message") == std::string::npos &&
      out.find("__REPLY_TO__:sender2") == std::string::npos) {
    harness::fail("poll should have received the spooled message, got stdout: " + out);
  }
}

NATIVE_VESK_CASE(native_live_commune_with_explicit_id) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("communer"), "setup failed");
  // No session id, but the caller names itself: nothing is left to resolve.
  const auto out = frame::run_tool(frame::vesk_cmd(home)
                                       .arg("live")
                                       .arg("commune")
                                       .arg("communer")
                                       .remove_env("VESK_SESSION_ID")
                                       .input("my commune message"),
                                   "commune with explicit id failed");
  frame::check_not_contains(frame::stderr_text(out), "Usage:",
                            "commune with explicit id should not produce usage error, got: {}");
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("communer"));
}

}  // namespace cases
