#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "vesk/process_setup.hpp"
#include "vesk/win32.hpp"

namespace vesk {

namespace {

// A standard handle the tool was started without is taken by the null
// device; standard output is opened for reading only, so writing to it still
// fails and is reported.
void hold_standard_handles() {
  const struct {
    DWORD which;
    DWORD access;
  } streams[] = {{STD_INPUT_HANDLE, GENERIC_READ},
                 {STD_OUTPUT_HANDLE, GENERIC_READ},
                 {STD_ERROR_HANDLE, GENERIC_WRITE}};
  for (const auto& stream : streams) {
    const HANDLE current = ::GetStdHandle(stream.which);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
    const HANDLE null_device =
        ::CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    // Without the null device the stream stays missing: reading or writing
    // it then fails and is reported.
    if (null_device != INVALID_HANDLE_VALUE && !::SetStdHandle(stream.which, null_device)) {
      ::CloseHandle(null_device);
    }
  }
}

// The wide command line, as Windows keeps it; `argv` is in the ANSI code
// page, which cannot hold every character.
std::vector<std::string> wide_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(words[i]));
  ::LocalFree(words);
  return args;
}

}  // namespace

// The tool writes and reads its standard streams with WriteFile and
// ReadFile on their handles, so bytes pass as they are (no text mode, no
// CR LF). A reader that goes away shows up as ERROR_NO_DATA or
// ERROR_BROKEN_PIPE from WriteFile (EPIPE), never as a signal. Files and
// directories are made private where they are made (home_windows.cpp).
std::vector<std::string> prepare_process(int argc, char** argv) {
  // No dialog box ever waits for a user on a failure.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  hold_standard_handles();
  return wide_arguments(argc, argv);
}

}  // namespace vesk
