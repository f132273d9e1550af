#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "linux_units.hpp"
#include "process_end.hpp"

namespace test_common {

/// Every entry of the folder `dir`.
inline std::vector<std::filesystem::path> entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

/// The pid files a fake tool has finished writing into `dir` (it writes each
/// under a ".tmp" name and renames it into place).
inline std::vector<std::filesystem::path> pid_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& path : entries(dir)) {
    if (path.extension() != ".tmp") found.push_back(path);
  }
  return found;
}

/// The pids recorded in those files, one or more a file.
inline std::vector<pid_t> recorded_pids(const std::filesystem::path& dir) {
  std::vector<pid_t> pids;
  for (const auto& path : pid_files(dir)) {
    std::ifstream file(path);
    for (pid_t pid; file >> pid;) pids.push_back(pid);
  }
  return pids;
}

/// Whether `pid` ends within `bound` (ends_within, a guard against hangs). A
/// POSIX-only build ends what a case leaves through its process groups
/// alone: there a process that is, or becomes, a session's leader (a daemon)
/// is out of its reach, and is ended here instead.
inline bool ends_within_reach(pid_t pid, std::chrono::seconds bound) {
  if constexpr (linux_units) return ends_within(pid, bound);
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < give_up) {
    if (::getsid(pid) == pid) {
      ::kill(pid, SIGKILL);
      return true;
    }
    if (ends_within(pid, std::chrono::seconds(1))) return true;
  }
  return false;
}

}  // namespace test_common
