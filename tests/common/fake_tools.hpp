#pragma once

#include <string>
#include <string_view>

namespace test_common {

/// Absolute path of tests/common/tools, the folder of the fake tools.
std::string fake_tools_folder();

/// Absolute path of one of the fake tool scripts kept there.
std::string fake_tool(std::string_view name);

/// The tool path the frame's test executable is built with: one with
/// backslashes, so the settings record's conversion shows in every home it
/// makes.
inline constexpr std::string_view test_tool_path = R"(C:\tools\vesk\vesk.exe)";

}  // namespace test_common
