#include "frame/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "process/errno_error.hpp"
#include "process/unique_fd.hpp"

namespace frame {

// POSIX calls rather than a stream, so that a failure keeps the system's
// reason for it.
void write_whole_file(const std::filesystem::path& path, std::string_view content) {
  const auto fail = [&](const char* what) {
    process::throw_errno(errno, std::string(what) + " " + path.string());
  };
  process::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) fail("failed to open");
  while (!content.empty()) {
    const ssize_t written = ::write(fd.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("failed to write");
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd.release()) != 0) fail("failed to write");
}

}  // namespace frame
