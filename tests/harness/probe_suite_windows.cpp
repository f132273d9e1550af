// A small suite that the Windows tests start as a child process, so that what
// ends or holds a whole process is seen from outside: a stdout whose reader
// is gone, a console event raised through the system's own control routine,
// the command line as Windows hands it over. Its cases:
//   a_passes, hangs_in_a_run (the fake tool's `record`, which never ends),
//   waits_its_turn, waits_for_go (passes once PROBE_GO names a file that
//   exists), café_crème, レポート
// Set in its environment:
//   PROBE_RECORD  where hangs_in_a_run's tool records its id and home
//   PROBE_GO      a file the test makes when the probe is to go on
//   PROBE_EVENT   a console event (CTRL_C_EVENT, ...) raised once the tool
//                 recorded itself and the go file exists
//   PROBE_WATCH   "held": instead of a suite, a signal watch stopped while a
//                 closing console's handler holds the system's thread
// It exits with probe_no_routine when the system has no control routine to
// raise an event with.
#include "probe_suite_windows.hpp"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "harness/case/case.hpp"
#include "harness/system/console_control_windows.hpp"
#include "harness/run/entry.hpp"
#include "harness/harness.hpp"
#include "harness/system/signal_watch.hpp"
#include "harness/system/stop_request.hpp"
#include "harness/text/wide_text.hpp"
#include "windows_run.hpp"

namespace {

using harness_test::named;

std::optional<std::wstring> variable(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

[[noreturn]] void give_up(const char* doing) {
  std::fprintf(stderr, "probe: %s failed: Windows error %lu\n", doing, ::GetLastError());
  std::fflush(stderr);
  std::_Exit(harness_test::probe_failed);
}

void say(const std::string& line) {
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) give_up("writing stdout");
}

void passes(const harness::CaseContext&) {}

void hangs_in_a_run(const harness::CaseContext& context) {
  harness_test::record_and_hang(context, "PROBE_RECORD");
}

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Passes once the file PROBE_GO names exists (the test bounds the wait).
void waits_for_go(const harness::CaseContext& context) {
  const auto go = context.environment().find("PROBE_GO");
  if (!go) harness::fail("the run's environment names no go file");
  const std::wstring path = harness::to_wide(*go);
  while (!exists(path)) ::Sleep(10);
}

const std::array table{named("a_passes", passes),       named("hangs_in_a_run", hangs_in_a_run),
                       named("waits_its_turn", passes), named("waits_for_go", waits_for_go),
                       named("café_crème", passes),     named("レポート", passes)};

LPTHREAD_START_ROUTINE control_routine() {
  const HMODULE module = ::GetModuleHandleW(L"kernelbase.dll");
  if (module == nullptr) return nullptr;
  return reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, "CtrlRoutine")));
}

// As the console does: a new thread of this process, started on the
// system's routine, which takes the console's lock and calls the handlers.
void raise_event(LPTHREAD_START_ROUTINE routine, DWORD event) {
  const HANDLE thread = ::CreateThread(
      nullptr, 0, routine, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) give_up("starting the control routine");
  if (!::CloseHandle(thread)) give_up("closing the control routine's thread handle");
}

// The test bounds the whole run; this waits as long as the run lasts.
void raise_when_told(LPTHREAD_START_ROUTINE routine, DWORD event, std::wstring record,
                     std::wstring go) {
  while (!exists(record) || !exists(go)) ::Sleep(10);
  raise_event(routine, event);
}

// A closing console's handler holds the system's thread (and the console's
// lock) for good; the watch must stop all the same, and a handler called
// after that must not wait.
int held_watch(LPTHREAD_START_ROUTINE routine) {
  harness::StopRequest stop;
  harness::SignalWatch watch(stop, process::ThreadStarter{});
  raise_event(routine, CTRL_CLOSE_EVENT);
  while (!stop.requested()) ::Sleep(10);
  const auto problem = watch.stop();
  say("watch stopped: " + problem.value_or("ok") + "\n");
  const BOOL late = harness::console_control(CTRL_CLOSE_EVENT);
  say(std::string("late handler: ") + (late ? "TRUE" : "FALSE") + "\n");
  harness::end_by_signal(*stop.signal());
}

}  // namespace

int main(int argc, char** argv) {
  const auto watch = variable(L"PROBE_WATCH");
  const auto event = variable(L"PROBE_EVENT");
  const LPTHREAD_START_ROUTINE routine = control_routine();
  if ((watch || event) && routine == nullptr) return harness_test::probe_no_routine;
  if (watch) return held_watch(routine);
  if (event) {
    const auto record = variable(L"PROBE_RECORD");
    const auto go = variable(L"PROBE_GO");
    if (!record || !go) return harness_test::probe_failed;
    const auto code = static_cast<DWORD>(std::wcstoul(event->c_str(), nullptr, 10));
    std::thread(raise_when_told, routine, code, *record, *go).detach();
  }
  return harness::run(argc, argv, table, harness_test::windows_fake_tool(), true,
                      harness::no_guardian);
}
