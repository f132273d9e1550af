#include "fake_tools.hpp"
#include "frame/tool_path.hpp"

namespace {

// Before any test runs, as a suite's main() would.
[[maybe_unused]] const bool tool_path_set = (frame::set_tool_path(std::string(frame_test::test_tool_path)), true);

}  // namespace
