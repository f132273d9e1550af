#pragma once

#include <string>
#include <string_view>

#include "harness/case.hpp"

namespace harness_test {

/// The Windows fake tool's path as Windows names it (a tree built on Linux
/// has a Unix path, which wine serves as drive Z:).
inline std::string windows_fake_tool() {
  std::string path = WIN_FAKE_TOOL;
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

/// A row of a case table: `name` runs `body`.
constexpr harness::CaseDesc named(std::string_view name, harness::CaseBody body) {
  harness::CaseDesc desc;
  desc.name = name;
  desc.body = body;
  return desc;
}

}  // namespace harness_test
