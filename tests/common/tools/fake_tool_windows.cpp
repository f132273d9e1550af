// A fake tool for the Windows tests of the process layer; the first argument
// says what it does:
//   streams N      writes N blocks of 64 KiB to stdout and to stderr, in turns
//   hang           never ends
//   detach         starts itself with `hang` as a detached process, writes
//                  that process's id to stdout and ends
//   handle VALUE   says on stdout whether VALUE is a handle it holds
//   args ...       writes each further argument on a line of its own
//   env NAME       writes the value of NAME, or "(unset)"
//   exit N         ends with exit code N
//   record PATH    writes its process id and its USERPROFILE, a line each, to
//                  PATH (whole: under another name first, then moved there)
//                  and never ends
//   escape SUITE   opens its job by the name it would have if named after
//                  the suite's and its own process id, lets it give up
//                  processes, and starts itself with `hang` outside it; writes
//                  that process's id, or "stayed" when it could not leave
//   crash          writes through a null pointer
//   console        writes whether it has a console ("console" or "none")
//                  and whether a window of it is shown ("shown", "hidden")
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_all(HANDLE out, const char* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(out, data, size, &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool say(const std::string& text) {
  return write_all(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()));
}

std::string to_utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.pop_back();
  return narrow;
}

int streams(int blocks) {
  const std::string out(65536, 'o');
  const std::string err(65536, 'e');
  for (int index = 0; index < blocks; ++index) {
    if (!write_all(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), 65536) ||
        !write_all(::GetStdHandle(STD_ERROR_HANDLE), err.data(), 65536)) {
      return 2;
    }
  }
  return 0;
}

int detach() {
  wchar_t self[MAX_PATH * 4];
  const DWORD size = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (size == 0) return 2;
  std::wstring line = L"\"" + std::wstring(self, size) + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &started)) {
    return 3;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return say(std::to_string(started.dwProcessId) + "\n") ? 0 : 2;
}

std::wstring self_path() {
  wchar_t self[MAX_PATH * 4];
  const DWORD size = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return std::wstring(self, size);
}

int escape(const std::wstring& suite) {
  const std::wstring name =
      L"Local\\native_vesk.job." + suite + L"." + std::to_wstring(::GetCurrentProcessId());
  if (const HANDLE job = ::OpenJobObjectW(JOB_OBJECT_SET_ATTRIBUTES | JOB_OBJECT_QUERY, FALSE,
                                          name.c_str())) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    ::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr);
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  const std::wstring self = self_path();
  std::wstring line = L"\"" + self + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &started)) {
    return say("stayed\n") ? 0 : 2;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return say(std::to_string(started.dwProcessId) + "\n") ? 0 : 2;
}

int console() {
  const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
  const bool has = out != INVALID_HANDLE_VALUE;
  if (has) ::CloseHandle(out);
  const HWND window = ::GetConsoleWindow();
  const bool shown = window != nullptr && ::IsWindowVisible(window);
  return say(std::string(has ? "console" : "none") + "\n" + (shown ? "shown" : "hidden") + "\n")
             ? 0
             : 2;
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD size = ::GetEnvironmentVariableW(name, value, 32768);
  return size == 0 || size >= 32768 ? std::wstring() : std::wstring(value, size);
}

int record(const std::wstring& path) {
  const std::wstring partial = path + L".partial";
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const std::string text = std::to_string(::GetCurrentProcessId()) + "\n" +
                           to_utf8(variable(L"USERPROFILE").c_str()) + "\n";
  const bool written = write_all(file, text.data(), static_cast<DWORD>(text.size()));
  if (!::CloseHandle(file) || !written) return 2;
  if (!::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 2;
  ::Sleep(INFINITE);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr || count < 2) return 100;
  const std::string mode = to_utf8(args[1]);
  if (mode == "streams" && count == 3) return streams(std::atoi(to_utf8(args[2]).c_str()));
  if (mode == "hang") {
    ::Sleep(INFINITE);
    return 0;
  }
  if (mode == "detach") return detach();
  // A leader that keeps running beside the process it started.
  if (mode == "detach_and_hang") {
    if (detach() != 0) return 2;
    ::Sleep(INFINITE);
    return 0;
  }
  if (mode == "handle" && count == 3) {
    const auto value =
        static_cast<std::uintptr_t>(std::strtoull(to_utf8(args[2]).c_str(), nullptr, 10));
    DWORD flags = 0;
    const bool held = ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
    return say(held ? "present\n" : "absent\n") ? 0 : 2;
  }
  if (mode == "args") {
    for (int index = 2; index < count; ++index) {
      if (!say(to_utf8(args[index]) + "\n")) return 2;
    }
    return 0;
  }
  if (mode == "env" && count == 3) {
    wchar_t value[32768];
    const DWORD size = ::GetEnvironmentVariableW(args[2], value, 32768);
    return say(size == 0 ? std::string("(unset)\n") : to_utf8(value) + "\n") ? 0 : 2;
  }
  if (mode == "record" && count == 3) return record(args[2]);
  if (mode == "escape" && count == 3) return escape(args[2]);
  if (mode == "crash") {
    int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  if (mode == "console") return console();
  if (mode == "exit" && count == 3) return std::atoi(to_utf8(args[2]).c_str());
  return 100;
}
