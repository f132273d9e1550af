#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "vesk/errors.hpp"
#include "vesk/liveness.hpp"
#include "vesk/win32.hpp"

namespace vesk {

Result<ClaimLock> try_lock_claim(NativeHandle fd) {
  OVERLAPPED at{};
  at.Offset = lock_byte_low;
  at.OffsetHigh = lock_byte_high;
  if (::LockFileEx(fd, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return ClaimLock::taken;
  }
  const DWORD err = ::GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return ClaimLock::busy;
  return windows_error_code(err);
}

Result<Fd> watch_process_end(ProcessId pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    const DWORD err = ::GetLastError();
    // No such process (any more).
    if (err == ERROR_INVALID_PARAMETER) return system_error_code(ESRCH);
    return windows_error_code(err);
  }
  return Fd(process);
}

ProcessId this_process_id() { return ::GetCurrentProcessId(); }

// Windows keeps no parent link but in the process list; 0 when it cannot be
// read (the id is informative only).
ProcessId parent_process_id() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  ProcessId parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

}  // namespace vesk
