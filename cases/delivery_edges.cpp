#include "cases/cases.hpp"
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

void native_deliver_with_both_args_backward_compat() {
  const auto home = frame::make_home();
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("recvbc"), "setup failed");
  const auto out = frame::run_tool(
      frame::vesk_cmd(home).arg("deliver").arg("recvbc").arg("frombc").input("compat test\n"),
      "deliver with both args failed");
  frame::check_exit(out, 0, "deliver with both args should exit 0");
  frame::check_contains(frame::stderr_text(out), "SENT:recvbc",
                        "deliver with both args should succeed, got: {}");
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("recvbc"));
}

}  // namespace cases
