#include <windows.h>

#include "process/child.hpp"
#include "process/group_windows.hpp"
#include "process/system_windows.hpp"

namespace process {

// The job's handle is the Child's own copy, valid after the group is taken.
GroupKey Child::group_key() const { return {pid_, held_.job.get(), pidfd_.get()}; }

// A copy of the process handle: it is signalled when the process ends, and
// names that process for as long as it is held.
OwnedHandle Child::exit_watch() const {
  if (!pidfd_) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), pidfd_.get(), ::GetCurrentProcess(), &copy,
                         SYNCHRONIZE, FALSE, 0)) {
    return {};
  }
  return UniqueHandle(copy);
}

std::optional<ExitStatus> Child::observe_exit(std::optional<std::chrono::milliseconds> bound) {
  const DWORD waited =
      ::WaitForSingleObject(pidfd_.get(), bound ? static_cast<DWORD>(bound->count()) : INFINITE);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  if (waited != WAIT_OBJECT_0) throw_last_error("failed to wait for a child");
  DWORD code = 0;
  if (!::GetExitCodeProcess(pidfd_.get(), &code)) throw_last_error("failed to read an exit code");
  // A run its group's end stopped has no exit code of its own, as one a
  // signal ended on POSIX; whoever ended it, the Child or the group's owner
  // (a case's time limit), it was the suite.
  ExitStatus status;
  if (code == killed_exit_code) {
    status.killed = true;
  } else {
    status.code = static_cast<int>(code);
  }
  status_ = status;
  return status_;
}

// The process handle keeps the id from reuse for as long as it is held: the
// job, and the rest of the group in it, are the group's owner's.
void Child::kill_own_process() noexcept { ::TerminateProcess(pidfd_.get(), killed_exit_code); }

}  // namespace process
