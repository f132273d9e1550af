#include "harness/case/failure_block.hpp"

#include <cstddef>
#include <string_view>

#include "harness/text/text.hpp"

namespace harness {

namespace {

// This file's path under the project root. The compiler names it, as every
// source, by the path it was handed: absolute, or relative to the build
// tree's root where a compiler cache with a base directory rewrote it. What
// stands before that path is the project root as every source of this build
// was named, whichever form it took, so that no path of the machine is
// compiled in and a clone in another folder compiles the same unit.
constexpr std::string_view own_path = "harness/case/failure_block.cpp";
constexpr std::string_view own_file = __FILE__;

// Either separator, as a Windows compiler names paths with backslashes.
constexpr bool names_own_path(std::string_view file) {
  if (file.size() < own_path.size()) return false;
  file.remove_prefix(file.size() - own_path.size());
  for (std::size_t i = 0; i < own_path.size(); ++i) {
    const bool same = file[i] == own_path[i] || (own_path[i] == '/' && file[i] == '\\');
    if (!same) return false;
  }
  return true;
}
static_assert(names_own_path(own_file), "own_path must name this file");
constexpr std::string_view project_root = own_file.substr(0, own_file.size() - own_path.size());

}  // namespace

std::string relative_source_path(std::string_view reported) {
  if (!project_root.empty() && reported.starts_with(project_root) &&
      reported.size() > project_root.size()) {
    reported.remove_prefix(project_root.size());
  }
  return std::string(reported);
}

std::string failure_block(std::string_view case_name, const SourcePosition& where,
                          std::string_view message, std::string_view program,
                          std::string_view compared) {
  std::string block = "thread '";
  block += case_name;
  block += "' failed at ";
  block += where.file;
  block += ':' + std::to_string(where.line) + ':' + std::to_string(where.column) + ":\n";
  block += message;
  if (!message.ends_with('\n')) block += '\n';
  if (!compared.empty()) {
    block += "# ";
    block += comment_text(compared);
    block += '\n';
  }
  block += "rerun: ";
  block += shell_quote(program);
  block += ' ';
  block += case_name;
  block += " --exact\n";
  return block;
}

}  // namespace harness
