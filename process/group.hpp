#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "process/native_handle.hpp"

namespace process {

/// How long ending a group, or what a case left, may take at most: far more
/// than a healthy kernel needs to end killed processes, and a bound on a
/// process stuck in the kernel.
inline constexpr std::chrono::milliseconds end_bound{2000};

// Each call below is given the group's key (ProcessGroup::key): on POSIX
// systems its id, on Windows the handles of its owner, as a job has no name
// another process could find it by.

/// Sends SIGKILL to every process of the process group `group`; a group that
/// has no process left is fine. Only safe while the group's leader is an
/// unreaped child of this process, so that the id cannot name another group
/// (on Windows: while its owner holds the handles).
void kill_group(GroupKey group) noexcept;

/// Ends what is left of the group `group`, whose leader is a child of this
/// process that has ended but is not reaped yet: kills every other member,
/// reaps those that are this process's children, within end_bound (see
/// end_claimed), and leaves the leader to the caller. Returns whether any
/// process was still running. Members that are not this process's
/// descendants are left to their parent (or init) to reap.
bool end_group(GroupKey group) noexcept;

/// Reaps the child `leader` (a group's leader), waiting at most `bound` for
/// it to end; returns whether it was reaped.
bool reap_leader(ProcessId leader, std::chrono::milliseconds bound) noexcept;

/// Whether the group `group` still has a process, running or not yet reaped.
bool group_exists(GroupKey group) noexcept;

/// Keeps the system from waiting on a person for this process and what it
/// starts: on Windows, no error dialog (a crash, a missing drive or file)
/// is shown for it, and its children inherit that. Nothing on POSIX
/// systems. Called once, before the first child starts.
void keep_errors_off_screen() noexcept;

/// Keeps the tools this process starts from inheriting the descriptors it
/// was handed above 2: where the system closes them at every start (Linux,
/// Windows' handle list), nothing; on other POSIX systems each is marked
/// close-on-exec. Called once, before the first child starts and before any
/// other thread.
void close_inherited_on_exec() noexcept;

/// Why the tools this process starts may not be ended with everything they
/// start, as a warning's words; nullopt when they will (always on POSIX
/// systems). On Windows this process may run in a job that refuses a nested
/// one: each tool then runs without a job, and only the started process
/// itself is ended with its group (see Child); a failure to find that out
/// is a warning too. Starts a process (suspended, never run) where this
/// process is in a job: called once, by the suite's entry.
std::optional<std::string> group_limit();

/// Sole owner of a process group whose leader is an ended or running child of
/// this process that nobody has reaped (on Windows: the job object the
/// leader was started in, unnamed, reached through the handles only the
/// owner and the leader's Child hold, and made to end whatever it holds when its last handle goes): while the owner holds it,
/// the group's id can name no other group, so killing it is always safe. Move-only; an owner moved
/// from, or whose leader it reaped, owns nothing. A Child hands its group over with
/// Child::take_group.
///
/// Dropped while it still owns the group, it kills every process of the
/// group, ends what the kill left (end_group) and reaps the leader, within
/// end_bound each.
class ProcessGroup {
 public:
  /// Owns nothing.
  ProcessGroup() = default;
  ProcessGroup(ProcessGroup&& other) noexcept
      : id_(std::exchange(other.id_, -1)),
        killed_(std::exchange(other.killed_, false)),
        native_(std::move(other.native_)) {}
  ProcessGroup& operator=(ProcessGroup&& other) noexcept;
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;
  ~ProcessGroup();

  /// Whether it owns a group.
  explicit operator bool() const { return id_ > 0; }
  /// The group's id (its leader's process id), for looking the group up
  /// (Claim) and naming it in messages; -1 when it owns nothing.
  ProcessId id() const { return id_; }
  /// What the calls above are given to reach the group; valid while this
  /// owner holds it.
  GroupKey key() const;

  /// Sends SIGKILL to every process of the group; does nothing when it owns
  /// nothing.
  void kill() noexcept;

  /// For a leader that has exited: ends what a kill left of the group (when
  /// kill was called), then reaps the leader within `bound`. Returns whether
  /// the leader was reaped; only then is the group given up, so that a
  /// later call (or the drop) tries again.
  bool finish(std::chrono::milliseconds bound) noexcept;

  /// Reaps the leader, waiting at most `bound` for it to end, and gives the
  /// group up either way (a leader not reaped by then is left to the system).
  /// Returns whether it was reaped.
  bool reap_leader(std::chrono::milliseconds bound) noexcept;

 private:
  friend class Child;
  /// Owns the group led by the unreaped child `leader`.
  ProcessGroup(ProcessId leader, NativeGroup native) : id_(leader), native_(std::move(native)) {}

  ProcessId id_ = -1;
  bool killed_ = false;
  NativeGroup native_;
};

}  // namespace process
