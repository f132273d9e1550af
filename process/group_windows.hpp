#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "process/native_handle.hpp"

namespace process {

// The job objects that stand for process groups on Windows.

/// The exit code of a process ended with its group (TerminateJobObject, or
/// TerminateProcess where it has no job): a code of the customer range of
/// Windows status values, which no program gives by accident, read as "ended
/// by the suite", with no exit code of its own.
inline constexpr UINT killed_exit_code = 0xE0DE0009;

/// A new job, unnamed (only holders of its handle reach it), that ends every
/// process it holds when its last handle goes, and ends a process on an
/// unhandled exception rather than wait on a dialog. Throws when the system
/// refuses.
UniqueHandle make_job();

/// How a process is put in a job: AssignProcessToJobObject, or a stand-in
/// that refuses, for a test of a system that does.
using JobAssigner = BOOL(WINAPI*)(HANDLE job, HANDLE process);

/// What the group of the suspended process `process` (started from
/// `program`) holds: a new job (make_job) the process is put in with
/// `assign`, and a handle to the process. Where the system refuses the job
/// (ERROR_ACCESS_DENIED: this process's own job refuses a nested one), the
/// group has no job. Throws on any other failure.
NativeGroup group_for(HANDLE process, const std::string& program, JobAssigner assign);

/// How many processes run in `job`; -1 when the system cannot say.
long active_processes(HANDLE job);

/// Ends every process of `job` and waits, at most `bound`, until none runs.
/// Returns whether any was running.
bool terminate_job(HANDLE job, std::chrono::milliseconds bound);

/// Ends the group `group` (its job, or its leader alone where it has no
/// job) and waits, at most `bound`, until nothing of it runs. Returns
/// whether anything was running.
bool end_now(const GroupKey& group, std::chrono::milliseconds bound);

/// Whether the process `process` still runs.
bool still_runs(HANDLE process);

}  // namespace process
