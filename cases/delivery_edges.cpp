#include "cases/cases.hpp"
#include "cases/delivery.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

void native_deliver_no_target() {
  const auto home = frame::make_home();
  const auto out = frame::run_tool(
      frame::vesk_cmd(home).arg("deliver").arg("nosuchid").arg("fromid").input("msg\n"),
      "deliver_no_target failed");
  frame::check_exit(out, 1, "deliver to nonexistent should exit 1");
  frame::check_contains(frame::stderr_text(out), "NO_PERCH:nosuchid",
                        "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: {}");
}

// The form with the sender on the command line keeps working beside the one
// that finds the sender by the session.
void native_deliver_with_both_args_backward_compat() {
  check_delivery_to_listener({
      .target = "recvbc",
      .from = "frombc",
      .body = "compat test\n",
      .setup_context = "setup failed",
      .deliver_context = "deliver with both args failed",
      .exit_message = "deliver with both args should exit 0",
      .sent_message = "deliver with both args should succeed, got: {}",
  });
}

}  // namespace cases
