#include "process/group_windows.hpp"

#include <windows.h>

#include <thread>

#include "process/group.hpp"
#include "process/system_windows.hpp"

namespace process {

std::wstring job_name(ProcessId leader) {
  return L"Local\\native_vesk.job." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         std::to_wstring(leader);
}

UniqueHandle open_job(ProcessId leader, DWORD access) {
  if (leader <= 0) return {};
  return UniqueHandle(::OpenJobObjectW(access, FALSE, job_name(leader).c_str()));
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

void kill_group(ProcessId pgid) noexcept {
  if (const UniqueHandle job = open_job(pgid, JOB_OBJECT_TERMINATE)) {
    ::TerminateJobObject(job.get(), killed_exit_code);
  }
}

bool group_exists(ProcessId pgid) noexcept {
  const UniqueHandle job = open_job(pgid, JOB_OBJECT_QUERY);
  return job && active_processes(job.get()) != 0;
}

bool end_group(ProcessId pgid) noexcept {
  const UniqueHandle job = open_job(pgid, JOB_OBJECT_TERMINATE | JOB_OBJECT_QUERY);
  return job && terminate_job(job.get(), end_bound);
}

bool reap_leader(ProcessId leader, std::chrono::milliseconds bound) noexcept {
  if (leader <= 0) return false;
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(leader)));
  // No such process: it has ended and nobody holds it.
  if (!process) return true;
  return ::WaitForSingleObject(process.get(), static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
}

// A job holds every process its members start, wherever they go: no
// reaper is needed.
bool become_subreaper() noexcept { return true; }

void ProcessGroup::kill() noexcept {
  if (id_ <= 0) return;
  killed_ = true;
  ::TerminateJobObject(native_.job.get(), killed_exit_code);
}

// The job is made to kill what it holds when its last handle closes, so
// giving it up never leaves a process of it running.
bool ProcessGroup::finish(std::chrono::milliseconds bound) noexcept {
  if (id_ <= 0) return false;
  if (killed_) terminate_job(native_.job.get(), bound);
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
