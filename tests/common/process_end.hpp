#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace test_common {

/// Waits, as a guard against hangs only, until `pid` is no running process:
/// gone, or a zombie its parent (or init, once the parent is gone) has yet to
/// reap. False when it still runs after `bound`.
inline bool ends_within(pid_t pid, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state_at = line.rfind(')');
    if (state_at != std::string::npos && line.compare(state_at + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

/// Whether no process has an environment entry that begins with `prefix`
/// (such as "HOME=/tmp/x/"), waiting up to `bound` for the last to go: true
/// as soon as none has (the wait is a guard against a slow machine, never a
/// bound on what is tested), false when one still has at the end.
inline bool none_with_environment_within(std::string_view prefix, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool found = false;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
      const std::string name = process.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environ(process.path() / "environ");
      std::stringstream text;
      text << environ.rdbuf();
      // Entries are NUL-separated: a match at an entry's start.
      const std::string all = '\0' + text.str();
      if (all.find('\0' + std::string(prefix)) != std::string::npos) found = true;
    }
    if (!found) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace test_common
