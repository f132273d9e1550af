/*
 * Runs `live commune` with the caller's id as an argument and the session id taken out of the
 * environment, and requires that stderr shows no usage message.
 */
#include "cases/cases.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

void native_live_commune_with_explicit_id() {
  const auto home = frame::make_home();
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("communer"), "setup failed");
  // No session id, but the caller names itself: nothing is left to resolve.
  const auto out = frame::run_tool(frame::vesk_cmd(home)
                                       .arg("live")
                                       .arg("commune")
                                       .arg("communer")
                                       .remove_env("VESK_SESSION_ID")
                                       .input("my commune message"),
                                   "commune with explicit id failed");
  // Just the usage text is judged. The exit code and the fate of the message are no part of this
  // case.
  frame::check_not_contains(frame::stderr_text(out), "Usage:",
                            "commune with explicit id should not produce usage error, got: {}");
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg("communer"));
}

}  // namespace cases
