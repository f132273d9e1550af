#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "process/native_handle.hpp"

namespace process {

/// Which of this process's descendants one owner (a case) answers for.
///
/// A descendant is claimed when it is in one of `groups`, when the value of
/// one of `variables` in its environment lies in one of `directories`, or
/// when its parent is claimed; with
/// `everything`, every descendant is. Descendants are found through
/// /proc, by their parent chain up to this process: what a tool leaves
/// behind stays below this process as long as it is a subreaper. A
/// POSIX-only build (no /proc, no subreaper) kills the claim's groups alone
/// and reports nothing found: `directories`, `everything` and what left its
/// group are out of its reach.
///
/// On Windows a group is the job object its leader was started in (or, where
/// the system refused a job, the leader alone), which
/// holds every process started below it wherever it went, so the groups are
/// all a claim needs there: `directories` tie nothing, and `everything` finds
/// nothing of its own (each job ends every process it holds when its last
/// handle goes, at the latest with this process).
struct Claim {
  /// Process groups, led by unreaped children (see ProcessGroup::key).
  std::vector<GroupKey> groups;
  std::vector<std::string> directories;  ///< absolute paths, without a trailing slash
  /// Names of the environment variables (such as HOME) whose value ties a
  /// process to one of `directories`; none, and no directory ties any.
  std::vector<std::string> variables;
  bool everything = false;  ///< every descendant, whatever it is
  /// Looks at every process of the system rather than this process's
  /// descendants: for a process that outlives the one that started what it
  /// claims (whose orphans went to init). A claimed process is then in one of
  /// `groups`, names one of `directories`, or descends from such a process
  /// (`everything` is not taken); none is reaped here, as none is this
  /// process's child. On Windows the groups are ended as always.
  bool anywhere = false;
};

/// A claimed process that was still running when end_claimed found it.
struct EndedProcess {
  ProcessId pid = -1;
  ProcessId group = -1;  ///< its process group when it was found
  std::string name;      ///< its command name, as /proc/PID/comm gives it
  /// For one that could not be ended: why ("still running", or what kept
  /// the suite from reading or signalling it); empty otherwise.
  std::string trouble;
};

/// What end_claimed found and did.
struct EndReport {
  /// Every claimed process found running, in the order found: each one was
  /// sent SIGKILL.
  std::vector<EndedProcess> running;
  /// Those of `running` not seen to end within the bound, with the trouble
  /// that kept each one alive.
  std::vector<EndedProcess> left;
  /// When the last look could not see every process (the system refused a
  /// descriptor or memory): why; such a process may still run. Empty
  /// otherwise.
  std::string unseen;
};

/// Kills (SIGKILL) every running descendant the claim covers and every
/// process of the claim's groups, and looks again until a whole look finds
/// none or `bound` has passed. Reaps the ended ones that are this process's
/// children, except a claimed group's leader (a process whose id is its
/// group's), which stays for its owner to reap, so that the group id cannot
/// be reused while it is killed. Never blocks longer than `bound`.
///
/// Each process is signalled and reaped through a pidfd opened after
/// checking that the id still names the process found (its start time), so
/// an id reused meanwhile is never hit. Without pidfd_open, or once the
/// system refuses one (no descriptor or memory to spare), the pidfds held
/// are given up and the same check is made just before each kill(2) and
/// wait; a process whose state cannot be read is never taken for ended.
EndReport end_claimed(const Claim& claim, std::chrono::milliseconds bound);

/// Makes this process the reaper of its orphaned descendants, so that what a
/// tool leaves behind can be killed and reaped here rather than by init.
/// Returns false when the system refuses.
bool become_subreaper() noexcept;

}  // namespace process
