/*
 * Asks POSIX directly about the process's standard output, the tool to start, the arguments and
 * the environment; the only lasting change it makes is ignoring SIGXFSZ, and failed checks come
 * back as an errno value or its text.
 */
#include "harness/system/host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness/report/report_file.hpp"

extern char** environ;

namespace harness {

namespace {

// Copied into a string at once, because a later strerror call may overwrite the buffer.
std::string system_reason(int error) { return std::strerror(error); }

}  // namespace

struct ReportStdout::State {
  bool terminal = false;
};

ReportStdout::ReportStdout() : state_(std::make_unique<State>()) {
  // A closed descriptor makes isatty return 0, so it counts as no terminal.
  state_->terminal = ::isatty(STDOUT_FILENO) == 1;
}

ReportStdout::~ReportStdout() = default;

bool ReportStdout::is_terminal() const { return state_->terminal; }

bool ReportStdout::shows_color() const { return state_->terminal; }

std::string ReportStdout::file_identity() const { return regular_file_identity(STDOUT_FILENO); }

std::optional<std::string> ReportStdout::setup_problem() const { return std::nullopt; }

std::optional<std::string> ReportStdout::restore() { return std::nullopt; }

int close_stdout_copy() noexcept {
  // Close-on-exec from the start: a tool another thread starts meanwhile
  // must not inherit the copy.
  const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  // EBADF means stdout is not open, so there is nothing to lose and 0 is returned.
  if (copy < 0) return errno == EBADF ? 0 : errno;
  return ::close(copy) == 0 ? 0 : errno;
}

std::optional<std::string> tool_start_problem(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links: a link to a tool passes, a dangling one gives ENOENT.
  if (::stat(path.c_str(), &status) != 0) return system_reason(errno);
  // exec refuses anything but a regular file with EACCES, whatever its modes.
  if (!S_ISREG(status.st_mode)) return system_reason(EACCES) + " (not a regular file)";
  if (::access(path.c_str(), X_OK) != 0) return system_reason(errno);
  return std::nullopt;
}

StandardDescriptors standard_descriptors() { return {STDOUT_FILENO, STDERR_FILENO}; }

std::optional<std::string> ignore_file_size_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  // An ignored signal stays ignored across exec, so whatever starts a tool must reset it.
  if (::sigaction(SIGXFSZ, &action, nullptr) != 0) return system_reason(errno);
  return std::nullopt;
}

std::vector<std::string> command_line_words(int argc, char** argv) {
  // The clamp keeps the range valid for a negative argc; an argc of 3 copies argv[0] to argv[2].
  return std::vector<std::string>(argv, argv + std::max(argc, 0));
}

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  // A null environ yields an empty list.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace harness
