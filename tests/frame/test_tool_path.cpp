#include "fake_tools.hpp"
#include "frame/tool_path.hpp"

std::string_view frame::tool_path() { return frame_test::test_tool_path; }
