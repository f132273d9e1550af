#pragma once

#include <string>
#include <string_view>

namespace frame {

/// Fixes the absolute path of the tool under test for this process. A suite
/// executable's generated main() passes the path fixed when it was built
/// (CMake cache variable VESK_TOOL; by default the build's own vesk) before
/// any case runs; it is never read from the environment or the command line.
void set_tool_path(std::string path);

/// The path given to set_tool_path; empty before it is called.
std::string_view tool_path();

}  // namespace frame
