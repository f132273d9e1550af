#pragma once

#include <string>
#include <string_view>

#include "harness/case.hpp"

namespace harness_test {

/// A program's path from the build as Windows names it (a tree built on
/// Linux has Unix paths, which wine serves as drive Z:).
inline std::string windows_path(std::string path) {
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

/// The Windows fake tool's path as Windows names it.
inline std::string windows_fake_tool() { return windows_path(WIN_FAKE_TOOL); }

/// A row of a case table: `name` runs `body`.
constexpr harness::CaseDesc named(std::string_view name, harness::CaseBody body) {
  harness::CaseDesc desc;
  desc.name = name;
  desc.body = body;
  return desc;
}

}  // namespace harness_test
