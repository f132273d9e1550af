#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "process/exit_status.hpp"
#include "process/group.hpp"
#include "process/native_handle.hpp"
#include "process/run_output.hpp"
#include "process/spawn_request.hpp"

namespace process {

/// A running child process, started in a process group of its own (its pid
/// is the group's id), and its sole owner. On POSIX systems the group is a
/// process group made by posix_spawn; on Windows it is a job object the
/// child is put in before it runs, which holds everything it starts.
///
/// What follows is said in POSIX terms; on Windows a run is handed its three
/// standard handles and no other, SIGKILL is the job's termination, and the
/// process handle (kept until the Child goes) keeps the id from reuse. The
/// job has no name: only the Child and the group's owner hold it. The
/// status of a run its job ended has no exit code (as one a signal ended),
/// and says `killed`. Each run's job ends its processes on an unhandled
/// exception rather than wait on a dialog; a suite without a console starts
/// each tool without one (DETACHED_PROCESS), so that no console window is
/// shown for each run. Where this process is in a job that refuses a nested
/// one, the child runs without a job and only it is ended with its group
/// (see group_limit).
///
/// Every pipe is created close-on-exec, so a child started on one thread never
/// inherits a pipe of a child started on another. The child starts with an
/// empty signal mask and every signal at its default disposition. A child
/// that closes its input early cannot kill the parent: the input is written
/// with SIGPIPE blocked on the writing thread alone, and no process-wide
/// disposition is changed.
///
/// The child is never reaped while its handle can still kill its group: its
/// exit is seen with WNOWAIT, and the handle reaps it when it goes (or its
/// group's new owner does, see take_group), so a reused process id is
/// never signalled. Every descriptor but 0, 1 and 2 is closed in the child.
///
/// Dropping a Child whose process still runs kills its whole process group
/// (SIGKILL; only the process itself once the group was taken) and reaps it.
/// The drop waits at most end_bound for the killed process to end: one the
/// kill does not end by then (held in the kernel) is left unreaped to the
/// group's owner, which ends and reaps within its own bound and reports a
/// process it could not end (CaseResources::end_groups, and the run's end).
/// Exits are watched through a pidfd in the same poll set as the pipes where
/// the kernel has pidfd_open, and by a short probe interval where it does
/// not.
class Child {
 public:
  /// Starts the child. A failed start (missing file, no execute permission,
  /// no pipe) throws std::system_error carrying the OS error; it is never
  /// reported as a child that exits 127.
  static Child spawn(const SpawnRequest& request);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  /// Kills the group if the child still runs (only the child once the group
  /// was taken), waiting at most end_bound for it to end, then ends what a
  /// kill left of the group and reaps the child, unless its group was taken.
  ~Child();

  /// Whether it holds a process (false once moved from).
  explicit operator bool() const { return pid_ > 0; }

  /// The child's process id, which is also the id of its process group.
  ProcessId pid() const { return pid_; }

  /// The parent's ends of the pipes; empty when taken or not asked for.
  /// Taking one hands its ownership to the caller.
  OwnedHandle take_stdin() { return std::move(stdin_); }
  OwnedHandle take_stdout() { return std::move(stdout_); }
  OwnedHandle take_stderr() { return std::move(stderr_); }
  /// Gives back a stderr pipe end taken with take_stderr, for communicate
  /// and read_until to read on from where its taker stopped.
  void restore_stderr(OwnedHandle fd) { stderr_ = std::move(fd); }

  /// A new descriptor that becomes readable when the child ends (a pidfd),
  /// for a watcher to see the end as it comes; empty where the kernel has no
  /// pidfd. Valid until the child is reaped, which this handle does not do
  /// before it goes.
  OwnedHandle exit_watch() const;

  /// Tells, without waiting, whether the child has ended (without reaping
  /// it). Throws std::system_error when the system cannot say.
  std::optional<ExitStatus> try_wait();

  /// Sends SIGKILL to every process still in the child's group; the status
  /// of a child ended this way says `killed`. Harmless once the group is
  /// empty; does nothing once the child is reaped. Once the group was taken
  /// it ends the child alone, and nothing once the child has ended: the
  /// group's id is its owner's, free for reuse as soon as it reaps the
  /// leader, and the rest of the group is the owner's to end.
  void kill() noexcept;

  /// Waits for the child to end. The pipes the parent still holds are left
  /// as they are. Throws std::system_error on failure.
  ExitStatus wait();

  /// Writes `input` to the child's stdin (then closes it), and reads stdout
  /// and stderr to their ends, all in one poll loop, so that no child can
  /// block on a full pipe; the child's exit is seen as soon as it comes.
  /// Pipes the parent no longer holds are skipped. A child that stops reading
  /// its input early is fine: the rest of the input is dropped.
  ///
  /// Once the child has exited, stdout and stderr are read for at most
  /// `limits.output_grace` more; a stream still open then is held by another
  /// process: the group is killed, the stream closed and flagged in the
  /// result. With `limits.limit`, a run not ended within it is killed with
  /// its group and flagged `timed_out`. Throws std::system_error when
  /// polling or waiting fails; a read error is reported in
  /// RunOutput::read_error.
  RunOutput communicate(std::string_view input = {}, const RunLimits& limits = {});

  /// Reads stdout and stderr into `sink` as bytes arrive (without closing
  /// stdin), seeing the child's exit when it comes (its status then goes to
  /// `sink.status`), until `done(sink)` holds, `timeout` passes, or both
  /// streams have ended and the child has exited; a zero timeout takes what
  /// is there without waiting. Returns `done(sink)`.
  bool read_until(RunOutput& sink, std::chrono::milliseconds timeout,
                  const std::function<bool(const RunOutput&)>& done);

  /// Hands the child's process group to another owner (a case's resources):
  /// this handle still kills the child (not the group) and waits for it, but
  /// never reaps it. The owner kills what is left of the group and only then
  /// reaps the leader, so the group id can never name another group
  /// meanwhile. Empty when taken before.
  ProcessGroup take_group() noexcept { return std::move(group_); }

 private:
  friend class Exchange;
  Child() = default;
  void end_now() noexcept;
  // Once the child has ended: ends what a kill left of its group and reaps
  // the leader, unless the group was taken.
  void finish_group() noexcept;
  // Sees the exit without reaping; waits for it at most `bound`, without
  // one for as long as it takes.
  std::optional<ExitStatus> observe_exit(std::optional<std::chrono::milliseconds> bound);
  // Ends the child alone, while it is unreaped (the group is another's).
  void kill_own_process() noexcept;
  // Reaches the group, also once it is taken.
  GroupKey group_key() const;

  ProcessId pid_ = -1;
  // A pidfd on Linux (empty without pidfd_open), the process handle on Windows.
  OwnedHandle pidfd_;
  std::optional<ExitStatus> status_;
  bool killed_ = false;
  bool reaped_ = false;
  ProcessGroup group_;
  // Nothing on POSIX; on Windows a handle of its own to the job, for
  // ending the group once it is taken.
  NativeGroup held_;
  OwnedHandle stdin_;
  OwnedHandle stdout_;
  OwnedHandle stderr_;
};

}  // namespace process
