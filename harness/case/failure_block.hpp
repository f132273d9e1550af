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

/// `path` relative to the project root when it lies under it (compilers
/// report the project's own files by absolute path, or under a compiler cache
/// by a path relative to the build tree's root); otherwise unchanged.
std::string relative_source_path(std::string_view path);

/// The text that ends a failed case's output: the case, where it failed, the
/// failure message, then `compared` (what the failed check compared, one
/// line) as a "# " comment when not empty, and the command line that reruns
/// the case alone, which names the suite as `program`, shell-quoted.
std::string failure_block(std::string_view case_name, const SourcePosition& where,
                          std::string_view message, std::string_view program = "native_vesk",
                          std::string_view compared = {});

}  // namespace harness
