// Starts the Windows vesk.exe beside this program (or VESK_SHIM_TOOL) with
// this program's arguments and standard handles, and exits with its exit
// code, after setting HOME and USERPROFILE from VESK_SHIM_HOME and
// VESK_SHIM_USERPROFILE (each unset when its source is unset). Started from
// Linux, wine hands a Windows program no HOME and its own USERPROFILE, so a
// suite on Linux reaches the tool's home variables through this program
// (tests/vesk/wine_vesk.sh starts it). Built for Windows alone.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The value of `name`; false when it is unset.
bool read_variable(const wchar_t* name, std::wstring& value) {
  value.assign(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      value.clear();
      return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    if (length < value.size()) {
      value.resize(length);
      return true;
    }
    value.resize(length);
  }
}

bool pass_variable(const wchar_t* from, const wchar_t* to) {
  std::wstring value;
  const bool set = read_variable(from, value);
  return ::SetEnvironmentVariableW(to, set ? value.c_str() : nullptr) != 0 ||
         (!set && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND);
}

// The tool: VESK_SHIM_TOOL, else vesk.exe in this program's folder.
std::wstring tool_path() {
  std::wstring tool;
  if (read_variable(L"VESK_SHIM_TOOL", tool) && !tool.empty()) return tool;
  std::wstring self(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(length);
  const auto slash = self.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1)) + L"vesk.exe";
}

// This program's command line without its first word, exactly as given, so
// the tool parses the same words.
std::wstring arguments_as_given() {
  const wchar_t* line = ::GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

int fail(const char* what) {
  std::fprintf(stderr, "wine_env_shim: %s failed (Windows error %lu)\n", what, ::GetLastError());
  return 125;
}

}  // namespace

int main() {
  if (!pass_variable(L"VESK_SHIM_HOME", L"HOME") ||
      !pass_variable(L"VESK_SHIM_USERPROFILE", L"USERPROFILE")) {
    return fail("setting HOME or USERPROFILE");
  }
  // The tool ends with this program however it ends.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr ||
      !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return fail("making a job");
  }
  const std::wstring tool = tool_path();
  std::wstring command = L"\"" + tool + L"\"" + arguments_as_given();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started)) {
    return fail("starting the tool");
  }
  if (!::AssignProcessToJobObject(job, started.hProcess)) {
    ::TerminateProcess(started.hProcess, 125);
    return fail("putting the tool in the job");
  }
  if (::ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
    ::TerminateProcess(started.hProcess, 125);
    return fail("resuming the tool");
  }
  DWORD code = 125;
  if (::WaitForSingleObject(started.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(started.hProcess, &code)) {
    return fail("waiting for the tool");
  }
  return static_cast<int>(code);
}
