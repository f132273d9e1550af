#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "process/native_handle.hpp"

namespace process {

// The job objects that stand for process groups on Windows.

/// The exit code of a process ended with its job.
inline constexpr UINT killed_exit_code = 1;

/// The name of the job of the group led by `leader`, unique on the machine
/// while the leader's process handle is held (which keeps its id from
/// reuse): whoever knows the group's id finds its job by it.
std::wstring job_name(ProcessId leader);

/// The job of the group `leader`, opened with `access`; empty when there is
/// none (any more).
UniqueHandle open_job(ProcessId leader, DWORD access);

/// How many processes run in `job`; -1 when the system cannot say.
long active_processes(HANDLE job);

/// Ends every process of `job` and waits, at most `bound`, until none runs.
/// Returns whether any was running.
bool terminate_job(HANDLE job, std::chrono::milliseconds bound);

}  // namespace process
