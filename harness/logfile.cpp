#include "harness/logfile.hpp"

#include <cerrno>
#include <cstring>

namespace harness {

std::optional<std::string> Logfile::open(const std::string& path) {
  errno = 0;
  file_.open(path, std::ios::out | std::ios::trunc);
  if (file_.is_open()) return std::nullopt;
  std::string reason = "cannot open the log file `" + path + "`";
  if (errno != 0) reason += std::string(": ") + std::strerror(errno);
  return reason;
}

void Logfile::record(const CaseResult& result) {
  if (!file_.is_open()) return;
  file_ << outcome_word(result.outcome) << ' ' << result.name << '\n';
  file_.flush();
}

}  // namespace harness
