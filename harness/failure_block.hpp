#pragma once

#include <string>
#include <string_view>

namespace harness {

/// Where a case failed: a source file and a 1-based line and column.
struct SourcePosition {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
};

/// `path` relative to the project root when it lies under it: an absolute
/// path under the root, or a relative one (as a compiler launcher may hand
/// the compiler) whose longest tail names a file of the project. Otherwise
/// unchanged.
std::string relative_source_path(std::string_view path);

/// The text that ends a failed case's output: the case, where it failed, the
/// failure message and the command line that reruns the case alone.
std::string failure_block(std::string_view case_name, const SourcePosition& where,
                          std::string_view message);

}  // namespace harness
