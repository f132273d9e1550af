#include <signal.h>

#include "process/descendants.hpp"

namespace process {

// Plain POSIX lists no processes and adopts no orphans: a claim reaches its
// process groups alone, whose ids stay theirs while their leaders are
// unreaped. Their members are killed without being seen, so none is
// reported; what left its group (a daemon in a session of its own), a
// directory's processes and `everything` stay out of reach.
EndReport end_claimed(const Claim& claim, std::chrono::milliseconds) {
  for (const ProcessId group : claim.groups) {
    if (group > 0) ::kill(-group, SIGKILL);
  }
  return {};
}

// No orphan comes back to this process: they go to init.
bool become_subreaper() noexcept { return false; }

}  // namespace process
