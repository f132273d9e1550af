#pragma once

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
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

}  // namespace test_common
