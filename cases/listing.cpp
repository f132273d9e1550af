/*
 * Runs `list` in a fresh home and requires exit 0, an empty stdout and the hint on stderr. The raw
 * bytes of stdout are compared, so no conversion to text can hide any output.
 */
#include "cases/cases.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

void native_list_empty() {
  const auto home = frame::make_home();
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("list"), "failed to run vesk list");
  frame::check_exit(out, 0, "list empty should exit 0");
  // Zero bytes: even a lone line break is output.
  frame::check(out.stdout_bytes.empty(), "list empty stdout should be empty");
  frame::check_contains(frame::stderr_text(out),
                        "No online listeners. Pass --all to include offline.",
                        "list_empty stderr should contain the LIST-05 hint, got: {}");
}

}  // namespace cases
