/*
 * Creates directories and files for a case, and turns a system error into a case failure at the
 * caller's location.
 */
#include "cases/fixture_files.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "cases/error_failure.hpp"
#include "frame/unique_fd.hpp"

namespace cases {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// POSIX calls rather than a stream, so that a failure keeps the system's
// reason for it.
std::error_code write_all(const std::filesystem::path& path, std::string_view content) {
  frame::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return last_error();
  // One write may take only part: of 10 bytes, 4 written leave 6 for the next turn. Empty content
  // skips the loop and leaves an empty file.
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_error();
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // Given up by the wrapper first, so the descriptor is closed once, here, where a failing close
  // can still be reported.
  if (::close(file.release()) != 0) return last_error();
  return {};
}

}  // namespace

void make_directories(const std::filesystem::path& dir, std::source_location where) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail_unexpected(error, where);
}

void write_file(const std::filesystem::path& path, std::string_view content,
                std::source_location where) {
  if (const auto error = write_all(path, content)) fail_unexpected(error, where);
}

}  // namespace cases
