#include <windows.h>

#include "process/child.hpp"
#include "process/group_windows.hpp"
#include "process/system_windows.hpp"

namespace process {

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

std::optional<ExitStatus> Child::observe_exit(bool block) {
  const DWORD waited = ::WaitForSingleObject(pidfd_.get(), block ? INFINITE : 0);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  if (waited != WAIT_OBJECT_0) throw_last_error("failed to wait for a child");
  DWORD code = 0;
  if (!::GetExitCodeProcess(pidfd_.get(), &code)) throw_last_error("failed to read an exit code");
  ExitStatus status;
  status.code = static_cast<int>(code);
  status.killed = killed_ && code == killed_exit_code;
  status_ = status;
  return status_;
}

}  // namespace process
