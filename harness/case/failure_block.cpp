#include "harness/case/failure_block.hpp"

#include <filesystem>
#include <string_view>

#include "harness/text/path_text.hpp"
#include "harness/text/text.hpp"

namespace harness {

namespace {

constexpr std::string_view project_root = NATIVE_VESK_SOURCE_DIR;
constexpr std::string_view build_root = NATIVE_VESK_BINARY_DIR;

// A compiler cache with a base directory hands the compiler paths relative to
// the build tree's root, where the build runs it.
std::string absolute_path(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return std::string(path);
  return path_text((std::filesystem::path(build_root) / path).lexically_normal());
}

}  // namespace

std::string relative_source_path(std::string_view reported) {
  const std::string absolute = absolute_path(reported);
  std::string_view path = absolute;
  if (path.starts_with(project_root) && path.size() > project_root.size() &&
      path[project_root.size()] == '/') {
    path.remove_prefix(project_root.size() + 1);
  }
  return std::string(path);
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
