#pragma once

#include <string_view>

namespace frame {

/// The absolute path of the tool under test, fixed when the suite executable
/// is built (CMake cache variable VESK_TOOL; by default the build's own vesk).
/// Each suite executable defines it in its one generated translation unit; it
/// is never read from the environment or the command line.
std::string_view tool_path();

}  // namespace frame
