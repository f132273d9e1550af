#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "linux_parts.hpp"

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

/// Those of `pids` a run must have ended. A POSIX-only build ends what a
/// case leaves through its process groups alone: a process in a session of
/// its own (a daemon) is out of its reach, and is ended here instead.
inline std::vector<pid_t> pids_in_reach(std::vector<pid_t> pids) {
  if constexpr (!linux_parts) {
    std::erase_if(pids, [](pid_t pid) {
      if (::getsid(pid) != pid) return false;
      ::kill(pid, SIGKILL);
      return true;
    });
  }
  return pids;
}

}  // namespace test_common
