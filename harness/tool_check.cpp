/*
 * Asks the file system whether a path can be executed at that moment, and words the warning and
 * help lines that name it.
 */
#include "harness/tool_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harness {

namespace {

std::string system_reason(int error) { return std::strerror(error); }

}  // namespace

std::optional<std::string> tool_start_problem(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links: a link to a regular file passes, a dangling one gives the words
  // for ENOENT.
  if (::stat(path.c_str(), &status) != 0) return system_reason(errno);
  // exec refuses anything but a regular file with EACCES, whatever its modes.
  if (!S_ISREG(status.st_mode)) return system_reason(EACCES) + " (not a regular file)";
  // For a directory X_OK means search permission, so this test tells something only after the
  // regular-file one.
  if (::access(path.c_str(), X_OK) != 0) return system_reason(errno);
  return std::nullopt;
}

std::string tool_warning_line(std::string_view path, std::string_view reason) {
  std::string line = "warning: the tool under test cannot be started: ";
  line.append(path).append(": ").append(reason).append("\n");
  return line;
}

std::string tool_help_line(std::string_view path) {
  std::string line = "This suite checks the tool at ";
  line.append(path).append(" (fixed when it was built).\n");
  return line;
}

}  // namespace harness
