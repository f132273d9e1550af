#pragma once

#include <string>

#include "fake_tools.hpp"
#include "harness/case/case.hpp"
#include "own_environment.hpp"

namespace test_common {

/// A context outside any case for the frame's test tool path, starting its
/// runs from the test's environment: what a frame test that runs no case
/// gives the frame. Its text goes to standard output,
/// its processes and directories stay with the test, nothing is recorded.
inline harness::CaseContext outside_case() {
  return harness::CaseContext(std::string(test_tool_path), own_environment());
}

}  // namespace test_common
