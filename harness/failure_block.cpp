#include "harness/failure_block.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace harness {

namespace {

constexpr std::string_view project_root = NATIVE_VESK_SOURCE_DIR;

// A compiler launcher (ccache with a base directory) may hand the compiler
// paths relative to the build folder, e.g. "../src/cases/x.cpp". The longest
// tail of such a path that names a file of the project is its project path.
std::string project_tail(std::string_view path) {
  for (std::size_t start = 0; start != std::string_view::npos;) {
    const std::string_view tail = path.substr(start);
    const std::size_t slash = path.find('/', start);
    start = slash == std::string_view::npos ? slash : slash + 1;
    if (tail.starts_with("../") || tail.starts_with("./")) continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::path(project_root) / tail, error)) {
      return std::string(tail);
    }
  }
  return std::string(path);
}

}  // namespace

std::string relative_source_path(std::string_view path) {
  if (path.starts_with(project_root) && path.size() > project_root.size() &&
      path[project_root.size()] == '/') {
    path.remove_prefix(project_root.size() + 1);
    return std::string(path);
  }
  if (!path.starts_with('/')) return project_tail(path);
  return std::string(path);
}

std::string failure_block(std::string_view case_name, const SourcePosition& where,
                          std::string_view message) {
  std::string block = "thread '";
  block += case_name;
  block += "' failed at ";
  block += where.file;
  block += ':' + std::to_string(where.line) + ':' + std::to_string(where.column) + ":\n";
  block += message;
  if (!message.ends_with('\n')) block += '\n';
  block += "rerun: native_vesk ";
  block += case_name;
  block += " --exact\n";
  return block;
}

}  // namespace harness
