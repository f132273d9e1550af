#pragma once

#include <string_view>

#include "fake_tools.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace test_common {

/// The invocation `vesk_cmd` makes for `home`, with the fake tool `tool`
/// started in place of the tool under test.
inline frame::ToolInvocation fake_cmd(const frame::SandboxHome& home, std::string_view tool) {
  frame::ToolInvocation invocation = frame::vesk_cmd(home);
  invocation.executable = fake_tool(tool);
  return invocation;
}

}  // namespace test_common
