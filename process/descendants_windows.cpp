#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "process/descendants.hpp"
#include "process/group_windows.hpp"
#include "process/system_windows.hpp"

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// The ids of the processes running in `job`; `error` set when the system
// would not say.
std::vector<ProcessId> job_members(HANDLE job, DWORD& error) {
  // The list is asked for with room for more than a case ever starts, and
  // again with more when it does not fit.
  for (std::size_t room = 256;; room *= 4) {
    std::vector<char> storage(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + room * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
    if (::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                    static_cast<DWORD>(storage.size()), nullptr) ||
        ::GetLastError() == ERROR_MORE_DATA) {
      if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses && room < (1u << 20)) {
        continue;
      }
      std::vector<ProcessId> ids;
      for (DWORD index = 0; index < list->NumberOfProcessIdsInList; ++index) {
        ids.push_back(static_cast<ProcessId>(list->ProcessIdList[index]));
      }
      return ids;
    }
    error = ::GetLastError();
    return {};
  }
}

// The file name of the process's image ("tool.exe"), as a command name.
std::string image_name(ProcessId pid) {
  const UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return {};
  wchar_t path[MAX_PATH * 4];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  const std::wstring_view full(path, size);
  const auto slash = full.find_last_of(L"\\/");
  return to_utf8(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
}

bool still_running(ProcessId pid) {
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Ends a group that has no job (the system refused one): its leader alone.
void end_leader(const GroupKey& group, EndReport& report) {
  if (!still_runs(group.leader)) return;
  const std::string name = image_name(group.id);
  report.running.push_back({group.id, group.id, name, {}});
  if (!::TerminateProcess(group.leader, killed_exit_code)) {
    report.left.push_back({group.id, group.id, name,
                           "it could not be signalled: " + system_message(::GetLastError())});
  }
}

}  // namespace

// Every process a case's tool runs started is in the job of its run, which
// none of them can leave: the jobs of the claim's groups are all there is to
// end. The directories of a claim tie nothing here (a daemon is in its job
// wherever it went), and the claim of everything finds no job of its own:
// each job ends with its last handle, at the latest when this process ends.
EndReport end_claimed(const Claim& claim, std::chrono::milliseconds bound) {
  const auto give_up = Clock::now() + bound;
  EndReport report;
  for (const GroupKey& group : claim.groups) {
    if (group.job == nullptr) {
      end_leader(group, report);
      continue;
    }
    DWORD error = 0;
    const std::vector<ProcessId> members = job_members(group.job, error);
    if (error != 0 && report.unseen.empty()) report.unseen = system_message(error);
    for (const ProcessId pid : members) {
      report.running.push_back({pid, group.id, image_name(pid), {}});
    }
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()),
                 std::chrono::milliseconds(0));
    if (!::TerminateJobObject(group.job, killed_exit_code)) {
      const std::string why = "it could not be signalled: " + system_message(::GetLastError());
      for (const ProcessId pid : members) {
        report.left.push_back({pid, group.id, image_name(pid), why});
      }
      continue;
    }
    terminate_job(group.job, left);
  }
  for (const EndedProcess& process : report.running) {
    if (still_running(process.pid)) {
      EndedProcess still = process;
      still.trouble = "still running after it was killed";
      report.left.push_back(std::move(still));
    }
  }
  return report;
}

// A job holds every process its members start, wherever they go: no
// reaper is needed.
bool become_subreaper() noexcept { return true; }

}  // namespace process
