#include "harness/logfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harness {

std::optional<std::string> Logfile::open(const std::string& path) {
  file_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file_) return std::nullopt;
  return "cannot open the log file `" + path + "`: " + std::strerror(errno);
}

void Logfile::record(const CaseResult& result) {
  if (!file_) return;
  const std::string line =
      std::string(outcome_word(result.outcome)) + ' ' + result.name + '\n';
  // One write per line, so a reader never sees half a line; a failing write
  // (a full disk) loses the log's line, not the run.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(file_.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace harness
