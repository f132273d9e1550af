#include <windows.h>

#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/group.hpp"
#include "process/group_windows.hpp"
#include "process/inherit_windows.hpp"
#include "process/pipe_windows.hpp"
#include "process/system_windows.hpp"
#include "process/windows_command_line.hpp"

namespace process {
namespace {

// Sets up one standard stream of the child: its handle goes to `child_end`;
// returns the parent's pipe end.
UniqueHandle plan_stream(Stdio mode, DWORD which, bool child_reads, UniqueHandle& child_end) {
  switch (mode) {
    case Stdio::inherit:
      child_end = inheritable_standard_handle(which);
      return {};
    case Stdio::null:
      child_end = inheritable_null();
      return {};
    case Stdio::pipe:
      break;
  }
  PipeEnds pipe = make_pipe(child_reads);
  child_end = std::move(pipe.child);
  return std::move(pipe.parent);
}

// Whether this process has a console its children would share.
// GetConsoleWindow is no test: a console may have no window.
bool has_console() {
  const UniqueHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(console);
}

// A tool started by a suite that has no console would get a console window
// of its own, shown to a person, for each run: it runs without a console
// instead, as a POSIX tool run without a terminal (its standard streams are
// its pipes; a console it makes itself is its own, and its case's time limit
// ends it). A console with no window (CREATE_NO_WINDOW) costs a console host
// process per run, which under wine inherits the tool's output pipes and
// holds them open past the run. A suite with a console shares it, as a
// POSIX tool shares its terminal.
DWORD console_flags() { return has_console() ? 0 : DETACHED_PROCESS; }

// A copy of `handle` with `access`, not inheritable.
UniqueHandle copy_handle(HANDLE handle, DWORD access, const std::string& what) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, access,
                         FALSE, 0)) {
    throw_last_error(what);
  }
  return UniqueHandle(copy);
}

}  // namespace

NativeGroup group_for(HANDLE process, const std::string& program, JobAssigner assign) {
  UniqueHandle job = make_job();
  if (!assign(job.get(), process)) {
    const DWORD error = ::GetLastError();
    // This process's own job refuses a nested one: the tool runs without,
    // which group_limit tells the user about once.
    if (error != ERROR_ACCESS_DENIED) {
      throw_windows_error(error, "failed to put " + program + " in a job object");
    }
    job = {};
  }
  return {std::move(job),
          copy_handle(process, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                      "failed to hold " + program)};
}

// Each failure to look is a warning too: the user cannot be told the tools
// will be ended whole.
std::optional<std::string> group_limit() {
  const auto unknown = [](DWORD error) {
    return "whether each tool can be given a job of its own could not be checked (" +
           system_message(error) + "): a process a tool starts may outlive its case";
  };
  BOOL in_job = FALSE;
  if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job)) return unknown(::GetLastError());
  if (!in_job) return std::nullopt;
  // Tried on a copy of this program that never runs: started suspended, put
  // in a job as a tool would be, and ended.
  std::wstring self;
  try {
    self = own_program_path("its program could not be found");
  } catch (const std::system_error& error) {
    return unknown(static_cast<DWORD>(error.code().value()));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::wstring line = L"\"" + self + L"\"";
  if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &started)) {
    return unknown(::GetLastError());
  }
  const UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  std::optional<std::string> limit;
  try {
    if (!group_for(process.get(), "a tool", ::AssignProcessToJobObject).job) {
      limit = "the suite runs in a job that refuses each tool a job of its own: only the tool "
              "the suite started is ended with its case, and a process the tool starts may "
              "outlive the case and the run";
    }
  } catch (const std::system_error& error) {
    limit = unknown(static_cast<DWORD>(error.code().value()));
  }
  ::TerminateProcess(process.get(), killed_exit_code);
  return limit;
}

PipeEnds make_pipe(bool child_reads) {
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\native_vesk." +
                              std::to_wstring(::GetCurrentProcessId()) + L"." +
                              std::to_wstring(random()) + L"." + std::to_wstring(random());
    const DWORD direction = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    UniqueHandle parent(::CreateNamedPipeW(
        name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
        65536, 0, nullptr));
    if (!parent) {
      const DWORD error = ::GetLastError();
      // A name taken already: another is drawn.
      if ((error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) && attempt < 100) continue;
      throw_windows_error(error, "failed to create a pipe");
    }
    SECURITY_ATTRIBUTES attributes = inheritable_attributes();
    UniqueHandle child(::CreateFileW(name.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, 0,
                                     &attributes, OPEN_EXISTING, 0, nullptr));
    if (!child) throw_last_error("failed to open a pipe");
    return {std::move(parent), std::move(child)};
  }
}

Child Child::spawn(const SpawnRequest& request) {
  Child child;
  UniqueHandle child_in;
  UniqueHandle child_out;
  UniqueHandle child_err;
  child.stdin_ = plan_stream(request.stdin_mode, STD_INPUT_HANDLE, true, child_in);
  child.stdout_ = plan_stream(request.stdout_mode, STD_OUTPUT_HANDLE, false, child_out);
  child.stderr_ = plan_stream(request.stderr_mode, STD_ERROR_HANDLE, false, child_err);
  const InheritedHandles inherited({child_in.get(), child_out.get(), child_err.get()});

  STARTUPINFOEXW startup =
      startup_info(child_in.get(), child_out.get(), child_err.get(), inherited);

  const std::wstring program = to_wide(request.program);
  std::wstring command_line = to_wide(windows_command_line(request.program, request.args));
  std::wstring environment =
      environment_block(request.environment.with(request.env_set, request.env_remove));
  PROCESS_INFORMATION started{};
  // Suspended until it is in its job, so that nothing it starts can run
  // outside the job.
  if (!::CreateProcessW(
          program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
              console_flags(),
          environment.data(), nullptr, &startup.StartupInfo, &started)) {
    throw_last_error("failed to start " + request.program);
  }
  UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  const ProcessId pid = static_cast<ProcessId>(started.dwProcessId);
  try {
    NativeGroup group = group_for(process.get(), request.program, ::AssignProcessToJobObject);
    if (group.job) {
      child.held_.job = copy_handle(group.job.get(), JOB_OBJECT_TERMINATE | JOB_OBJECT_QUERY,
                                    "failed to hold the job of " + request.program);
    }
    child.group_ = ProcessGroup(pid, std::move(group));
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      throw_last_error("failed to resume " + request.program);
    }
  } catch (...) {
    ::TerminateProcess(process.get(), killed_exit_code);
    throw;
  }
  child.pid_ = pid;
  child.pidfd_ = std::move(process);
  return child;
}

}  // namespace process
