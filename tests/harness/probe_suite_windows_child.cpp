/*
 * Starts the probe suite as a child process with three standard handles of its own, then drives it
 * and collects how it ended. The constructor opens NUL for stdin, a file or a pipe's write end for
 * stdout and a file for stderr, builds the command line and the environment block, and passes them
 * all to CreateProcessW. While the child runs, the test may read or close its stdout pipe and
 * restart the clock. Finishing waits for the child, ends it if it overran, and only then reads the
 * files back. The destructor ends a child that still runs, so a test that leaves early leaves no
 * process behind.
 */
#include <windows.h>

#include <cwctype>
#include <stdexcept>
#include <system_error>

#include "harness/text/wide_text.hpp"
#include "probe_suite_windows.hpp"
#include "process/inherit_windows.hpp"
#include "process/windows_command_line.hpp"
#include "tests/common/scratch.hpp"

namespace harness_test {

namespace {

// Call it straight after the call that failed: the thread's last error is read here, and another
// system call in between could replace it.
[[noreturn]] void throw_last_error(const char* doing) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), doing);
}

// The program's path gets plain quotes, as a Windows path cannot hold a quote itself. The quoting
// helper works on UTF-8, so each argument goes to UTF-8 and back to UTF-16.
std::wstring command_line(const std::vector<std::wstring>& args) {
  std::wstring line = L"\"" + probe_suite() + L"\"";
  for (const std::wstring& arg : args) {
    line += L" " + harness::to_wide(process::quote_windows_argument(harness::to_utf8(arg)));
  }
  return line;
}

// Windows compares variable names without regard to case, so both sides are folded before
// comparing: a given PATH then replaces an inherited Path.
std::wstring upper(std::wstring_view text) {
  std::wstring result;
  for (const wchar_t letter : text) result += static_cast<wchar_t>(std::towupper(letter));
  return result;
}

// This process's environment less the names in `variables`, then those.
std::wstring environment_block(
    const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  wchar_t* strings = ::GetEnvironmentStringsW();
  if (strings == nullptr) throw_last_error("reading the environment");
  std::wstring block;
  // The strings stand one after another, each with its own null, and an empty string ends them;
  // the + 1 steps over the null.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose names begin
    // with an equals sign; from 0 their name would come out empty.
    const auto equals = text.find(L'=', 1);
    const std::wstring name = upper(text.substr(0, equals));
    bool replaced = false;
    for (const auto& [given, value] : variables) replaced = replaced || upper(given) == name;
    if (!replaced) block.append(text).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : variables) block.append(name + L"=" + value).push_back(L'\0');
  // One more null ends the whole block: A=1 and B=2 become A=1, null, B=2, null, null.
  block.push_back(L'\0');
  return block;
}

// The TRUE in the attributes makes the handle inheritable, which a child's standard handle must
// be. Sharing for read, write and delete lets the test open or remove the file while the child
// still holds it.
process::UniqueHandle inheritable_file(const std::filesystem::path& path, DWORD access,
                                       DWORD disposition) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  process::UniqueHandle file(
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw_last_error("opening a probe's standard stream");
  return file;
}

// A pipe whose write end alone is inheritable: {read, write}.
std::pair<process::UniqueHandle, process::UniqueHandle> stdout_pipe() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &attributes, 0)) throw_last_error("making a pipe");
  // Both ends get an owner before the next call that can throw.
  process::UniqueHandle reader(read);
  process::UniqueHandle writer(write);
  // CreatePipe gives both ends the same attributes, so the read end's inherit flag is cleared
  // afterwards. A child that held a copy of it would be a reader of its own stdout, and the pipe
  // would never lose its last one.
  if (!::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw_last_error("keeping a pipe's read end");
  }
  return {std::move(reader), std::move(writer)};
}

// The client end of a named pipe whose server is gone.
process::UniqueHandle disconnected_pipe() {
  const std::wstring name = L"\\\\.\\pipe\\probe-suite-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(::GetTickCount64());
  // Inbound means data flows from client to server, which is why the client below opens the pipe
  // for writing only.
  process::UniqueHandle server(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr));
  if (!server) throw_last_error("making a named pipe");
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  process::UniqueHandle client(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!client) throw_last_error("opening a named pipe");
  // This must follow the client's open: the client's handle stays open, but nothing is connected
  // behind it any more. The server's handle itself closes on return.
  if (!::DisconnectNamedPipe(server.get())) throw_last_error("disconnecting a named pipe");
  return client;
}

// Drops a CR only when an LF follows it: "a\r\nb\rc" becomes "a\nb\rc", and a CR at the very end
// stays.
std::string with_lf_line_ends(std::string text) {
  std::string result;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    result += text[at];
  }
  return result;
}

}  // namespace

void PrintTo(ProbeStdout out, std::ostream* stream) {
  switch (out) {
    case ProbeStdout::file:
      *stream << "a file";
      return;
    case ProbeStdout::closed_pipe:
      *stream << "a pipe whose reader closed it";
      return;
    case ProbeStdout::disconnected_pipe:
      *stream << "a named pipe whose server disconnected";
      return;
    case ProbeStdout::pipe:
      *stream << "a pipe the test reads";
      return;
  }
}

std::wstring probe_suite() {
  std::wstring path = harness::to_wide(PROBE_SUITE);
  // A leading slash means a POSIX path, as under wine, whose Z: drive is the root by default:
  // /tmp/probe.exe becomes Z:\tmp\probe.exe. Other paths stay as they are.
  if (!path.empty() && path.front() == L'/') {
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    path = L"Z:" + path;
  }
  return path;
}

// The child's ends of the standard streams are locals here, so this process closes its copies on
// return. Without that, a reader of the stdout pipe would never see its end after the child is
// gone.
ProbeChild::ProbeChild(const std::filesystem::path& folder, const std::vector<std::wstring>& args,
                       const std::vector<std::pair<std::wstring, std::wstring>>& variables,
                       ProbeStdout out)
    : out_path_(folder / "probe.out"), err_path_(folder / "probe.err") {
  const auto in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  process::UniqueHandle stdout_handle;
  if (out == ProbeStdout::file) {
    stdout_handle = inheritable_file(out_path_, GENERIC_WRITE, CREATE_ALWAYS);
  } else if (out == ProbeStdout::disconnected_pipe) {
    stdout_handle = disconnected_pipe();
  } else {
    auto [reader, writer] = stdout_pipe();
    stdout_handle = std::move(writer);
    // For a closed pipe the reader is not kept: it closes at the end of this block, before the
    // child starts.
    if (out == ProbeStdout::pipe) stdout_reader_ = std::move(reader);
  }
  const auto err = inheritable_file(err_path_, GENERIC_WRITE, CREATE_ALWAYS);
  const process::InheritedHandles inherited({in.get(), stdout_handle.get(), err.get()});
  STARTUPINFOEXW startup =
      process::startup_info(in.get(), stdout_handle.get(), err.get(), inherited);
  // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
  std::wstring line = command_line(args);
  std::wstring environment = environment_block(variables);
  PROCESS_INFORMATION info{};
  // With no application name given, Windows takes the program from the quoted start of the command
  // line. The Unicode flag is needed because the environment block is UTF-16.
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                        environment.data(), nullptr, &startup.StartupInfo, &info);
  if (!started) throw_last_error("starting the probe suite");
  // Owned only so that it is closed; the process handle is the one waited on.
  process::UniqueHandle thread(info.hThread);
  process_.reset(info.hProcess);
  mark_ = std::chrono::steady_clock::now();
}

ProbeChild::~ProbeChild() {
  // After finish the process has ended, so nothing happens here. Termination is asynchronous,
  // hence the wait that follows it.
  if (process_ && running()) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), INFINITE);
  }
}

bool ProbeChild::running() const {
  // A wait of zero only polls: a timeout means the process has not ended.
  return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

// Blocks until more output comes. The whole of what was read is searched each time, so a text
// split over two reads is still found, and the result may run past it. A failed read counts as the
// pipe's end.
std::string ProbeChild::read_stdout_until(std::string_view text) {
  std::string read;
  char buffer[4096];
  while (read.find(text) == std::string::npos) {
    DWORD got = 0;
    if (!::ReadFile(stdout_reader_.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    read.append(buffer, got);
  }
  return read;
}

void ProbeChild::close_stdout() { stdout_reader_.reset(); }

void ProbeChild::mark() { mark_ = std::chrono::steady_clock::now(); }

ProbeEnd ProbeChild::finish(std::chrono::milliseconds bound) {
  ProbeEnd end;
  // The bound must be non-negative and below INFINITE (4294967295 ms), as it is cast to a DWORD.
  end.ended =
      ::WaitForSingleObject(process_.get(), static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
  // Taken before a hung probe is ended, so the time that takes is not counted.
  end.elapsed = std::chrono::steady_clock::now() - mark_;
  if (!end.ended) {
    if (!::TerminateProcess(process_.get(), 1)) throw_last_error("ending a hung probe");
    ::WaitForSingleObject(process_.get(), INFINITE);
  }
  // Read only once the process has ended; before that Windows reports STILL_ACTIVE. A probe ended
  // above gives status 1.
  if (!::GetExitCodeProcess(process_.get(), &end.status)) throw_last_error("reading a probe's end");
  // A probe whose stdout is a pipe has no stdout file.
  end.out = with_lf_line_ends(std::filesystem::exists(out_path_) ? test_common::read_file(out_path_)
                                                                 : std::string());
  end.err = with_lf_line_ends(test_common::read_file(err_path_));
  return end;
}

}  // namespace harness_test
