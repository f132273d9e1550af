#include "fake_tools.hpp"

namespace test_common {

// The folder is an absolute path of this checkout: only this file is compiled
// with it, so the tests that use the fake tools compile alike in every clone
// and hit a shared compiler cache.
std::string fake_tools_folder() { return TEST_TOOLS_DIR; }

std::string fake_tool(std::string_view name) {
  return fake_tools_folder() + "/" + std::string(name);
}

}  // namespace test_common
