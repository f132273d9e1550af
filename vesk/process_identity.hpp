#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <optional>

namespace vesk {

/// A process told apart from any later one that reuses its pid: its pid and
/// the time it started, in clock ticks since boot.
struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start_ticks = 0;

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

/// This process's identity.
ProcessIdentity this_process();

/// When process `pid` started, in clock ticks since boot; nothing when there
/// is no such process (or the system will not say).
std::optional<std::uint64_t> start_ticks(pid_t pid);

/// Whether the process `identity` names is still running: a process with
/// its pid exists, started at the same time, and is not a zombie.
bool is_running(const ProcessIdentity& identity);

}  // namespace vesk
