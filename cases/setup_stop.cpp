/*
 * Checks setup and stop from the outside, each case in a home of its own. Setup must confirm on
 * stderr and leave its marker on disk; stop must confirm even where nothing was registered.
 */
#include <filesystem>

#include "cases/cases.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

void native_setup() {
  const auto home = frame::make_home();
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("testid"),
                                   "failed to run vesk setup testid");
  frame::check_exit(out, 0, "setup should exit 0");
  frame::check_contains(frame::stderr_text(out), "READY:testid",
                        "setup stderr should contain 'READY:testid', got: {}");
  // This overload of exists returns false for a missing path but throws
  // std::filesystem::filesystem_error when the path cannot be examined.
  frame::check(std::filesystem::exists(home.path() / ".zem/veskery/testid/ready"),
               R"(assertion failed: home.path().join(".zem/veskery/testid/ready").exists())");
}

// The id was never set up, and the confirmation must still name it. The exit code is not checked
// here.
void native_stop_nonexistent() {
  const auto home = frame::make_home();
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("stop").arg("nosuchid"),
                                   "failed to run vesk stop nosuchid");
  frame::check_contains(frame::stderr_text(out), "STOPPED:nosuchid",
                        "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: {}");
}

void native_stop_all() {
  const auto home = frame::make_home();
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("stop").arg("--all"),
                                   "failed to run vesk stop --all");
  frame::check_exit(out, 0, "stop --all should exit 0");
  frame::check_contains(frame::stderr_text(out), "STOPPED:all",
                        "stop_all stderr should contain 'STOPPED:all', got: {}");
}

}  // namespace cases
