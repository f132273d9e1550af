#include "process/group_windows.hpp"

#include <windows.h>

#include <thread>

#include "process/group.hpp"
#include "process/system_windows.hpp"

namespace process {

// The job is unnamed, so that no other process can open it to change its
// limits (allow a breakaway) or empty it: its handles stay with the Child
// and the group's owner.
UniqueHandle make_job() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) throw_last_error("failed to create a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    throw_last_error("failed to set the limits of a job object");
  }
  return job;
}

long active_processes(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr)) {
    return -1;
  }
  return static_cast<long>(info.ActiveProcesses);
}

// Polled rather than waited for: a job signals no end of its processes
// without a completion port, and the bound is short.
bool terminate_job(HANDLE job, std::chrono::milliseconds bound) {
  const bool any = active_processes(job) != 0;
  ::TerminateJobObject(job, killed_exit_code);
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (active_processes(job) > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return any;
}

bool still_runs(HANDLE process) {
  return process != nullptr && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

bool end_now(const GroupKey& group, std::chrono::milliseconds bound) {
  if (group.job != nullptr) return terminate_job(group.job, bound);
  if (!still_runs(group.leader)) return false;
  ::TerminateProcess(group.leader, killed_exit_code);
  ::WaitForSingleObject(group.leader, static_cast<DWORD>(bound.count()));
  return true;
}

void kill_group(GroupKey group) noexcept {
  if (group.job != nullptr) {
    ::TerminateJobObject(group.job, killed_exit_code);
  } else if (still_runs(group.leader)) {
    ::TerminateProcess(group.leader, killed_exit_code);
  }
}

bool group_exists(GroupKey group) noexcept {
  if (group.job != nullptr) return active_processes(group.job) != 0;
  return still_runs(group.leader);
}

bool end_group(GroupKey group) noexcept { return end_now(group, end_bound); }

bool reap_leader(ProcessId leader, std::chrono::milliseconds bound) noexcept {
  if (leader <= 0) return false;
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(leader)));
  // No such process: it has ended and nobody holds it.
  if (!process) return true;
  return ::WaitForSingleObject(process.get(), static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
}

// Inherited by every process started from here: no dialog for a crash (the
// job ends the process), a drive that is not ready or a file that cannot
// be opened holds a case until a person answers it.
void keep_errors_off_screen() noexcept {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// Every start hands its tool an explicit list of handles.
void close_inherited_on_exec() noexcept {}

GroupKey ProcessGroup::key() const {
  if (id_ <= 0) return {};
  return {id_, native_.job.get(), native_.leader.get()};
}

void ProcessGroup::kill() noexcept {
  if (id_ <= 0) return;
  killed_ = true;
  kill_group(key());
}

// The job is made to kill what it holds when its last handle closes, so
// giving it up never leaves a process of it running.
bool ProcessGroup::finish(std::chrono::milliseconds bound) noexcept {
  if (id_ <= 0) return false;
  if (killed_) end_now(key(), bound);
  if (::WaitForSingleObject(native_.leader.get(), static_cast<DWORD>(bound.count())) !=
      WAIT_OBJECT_0) {
    return false;
  }
  id_ = -1;
  native_ = {};
  return true;
}

bool ProcessGroup::reap_leader(std::chrono::milliseconds bound) noexcept {
  if (id_ <= 0) return false;
  const bool ended = ::WaitForSingleObject(native_.leader.get(),
                                           static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
  id_ = -1;
  native_ = {};
  return ended;
}

}  // namespace process
