#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "harness/guardian/guardian.hpp"
#include "process/inherit_windows.hpp"
#include "process/pipe_windows.hpp"
#include "process/system_windows.hpp"
#include "process/windows_command_line.hpp"

namespace harness {

namespace {

bool in_a_job() {
  BOOL in_job = FALSE;
  if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job)) {
    process::throw_last_error("its job could not be looked at");
  }
  return in_job != FALSE;
}

// A job the suite runs in may end what it holds with the suite (a CI
// runner's, a test's): the guardian leaves it when the job lets it, and
// runs in it otherwise.
PROCESS_INFORMATION create(const std::wstring& program, std::wstring& command_line,
                           std::wstring& environment, STARTUPINFOEXW& startup) {
  // A process group of its own: the console's Ctrl+C, which the run
  // answers with a clean end, never reaches it.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION started{};
  if (in_a_job() &&
      ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       flags | CREATE_BREAKAWAY_FROM_JOB, environment.data(), nullptr,
                       &startup.StartupInfo, &started)) {
    return started;
  }
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), nullptr, &startup.StartupInfo, &started)) {
    process::throw_last_error("it could not be started");
  }
  return started;
}

// NUL for stdin and stdout, the suite's stderr, the link's reading end and
// nothing else; the link's handle and the suite's id on its command line.
process::UniqueHandle spawn_guardian(const process::Environment& entries) {
  process::PipeEnds link = process::make_pipe(true);
  const process::UniqueHandle in = process::inheritable_null();
  const process::UniqueHandle out = process::inheritable_null();
  const process::UniqueHandle err = process::inheritable_standard_handle(STD_ERROR_HANDLE);
  const process::InheritedHandles inherited({in.get(), out.get(), err.get(), link.child.get()});

  STARTUPINFOEXW startup = process::startup_info(in.get(), out.get(), err.get(), inherited);

  const std::wstring program = process::own_program_path("its program could not be found");
  const auto handle = reinterpret_cast<std::uintptr_t>(link.child.get());
  std::wstring command_line = process::to_wide(process::windows_command_line(
      process::to_utf8(program),
      {std::string(guardian_argument), std::to_string(handle),
       std::to_string(::GetCurrentProcessId())}));
  std::wstring environment = process::environment_block(entries.entries());
  const PROCESS_INFORMATION started = create(program, command_line, environment, startup);
  // It owns itself: nothing of the run waits for it or ends it.
  const process::UniqueHandle thread(started.hThread);
  const process::UniqueHandle process(started.hProcess);
  return std::move(link.parent);
}

}  // namespace

GuardianStart start_guardian(const process::Environment& environment,
                             GuardianLink::Notice notice) {
  try {
    return {std::make_unique<GuardianLink>(spawn_guardian(environment), std::move(notice)), {}};
  } catch (const std::system_error& error) {
    return {std::make_unique<GuardianLink>(), error.what()};
  }
}

}  // namespace harness
