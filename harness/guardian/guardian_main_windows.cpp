#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <map>
#include <string>
#include <string_view>

#include "harness/guardian/guardian.hpp"
#include "harness/guardian/guardian_watch.hpp"
#include "process/group.hpp"
#include "process/group_windows.hpp"
#include "process/system_windows.hpp"

namespace harness {

namespace {

// What its command line gives it: the link's reading end and the suite.
struct Given {
  HANDLE link = nullptr;
  DWORD suite = 0;
};

// "PROGRAM --internal-run-guardian HANDLE SUITE", as start_guardian made it.
bool read_command_line(Given& given) {
  const std::wstring_view line = ::GetCommandLineW();
  const std::wstring argument(guardian_argument.begin(), guardian_argument.end());
  const auto at = line.rfind(argument);
  if (at == std::wstring_view::npos) return false;
  const std::wstring rest(line.substr(at + argument.size()));
  const wchar_t* next = rest.c_str();
  wchar_t* end = nullptr;
  const unsigned long long handle = std::wcstoull(next, &end, 10);
  if (end == next) return false;
  next = end;
  const unsigned long long suite = std::wcstoull(next, &end, 10);
  if (end == next) return false;
  given.link = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
  given.suite = static_cast<DWORD>(suite);
  return ::GetFileType(given.link) == FILE_TYPE_PIPE;
}

ULONGLONG ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// When `process` was created; 0 when the system cannot say.
ULONGLONG created(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
  return ticks(creation);
}

ULONGLONG now() {
  FILETIME time{};
  ::GetSystemTimeAsFileTime(&time);
  return ticks(time);
}

// The suite, held from the guardian's start, and when it was gone by: a
// process id read after that may name a process that is not the run's.
struct Suite {
  process::UniqueHandle process;
  ULONGLONG gone_by = 0;  // 0: running when last looked at

  explicit Suite(DWORD id) {
    process.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    // Opened too late, the id may be another's: one made after the
    // guardian is not the suite that made it.
    const ULONGLONG own = created(::GetCurrentProcess());
    if (!process || (own != 0 && created(process.get()) >= own)) {
      process.reset();
      gone_by = now();
    }
  }

  // When it ended; 0 while it runs.
  ULONGLONG ended() {
    if (gone_by != 0 || ::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) return gone_by;
    FILETIME creation{}, exit{}, kernel{}, user{};
    gone_by = ::GetProcessTimes(process.get(), &creation, &exit, &kernel, &user) ? ticks(exit)
                                                                                   : now();
    return gone_by;
  }
};

// The leaders of the recorded groups, each opened as its record arrives:
// while the suite holds a leader its id names no other process, and once
// held here it cannot come to.
using Leaders = std::map<std::int64_t, process::UniqueHandle>;

void hold(Leaders& leaders, Suite& suite, std::string_view message) {
  if (message.empty()) return;
  const std::int64_t id = record_number(message.substr(1));
  if (message.front() == static_cast<char>(GuardianRecord::group_reaped)) {
    leaders.erase(id);
    return;
  }
  if (message.front() != static_cast<char>(GuardianRecord::group) || id <= 0) return;
  process::UniqueHandle leader(::OpenProcess(
      PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
      static_cast<DWORD>(id)));
  // Read after the suite died (the guardian was behind), the id may have
  // gone to a process started since, which is none of the run's.
  if (const ULONGLONG ended = suite.ended(); leader && ended != 0 &&
                                             created(leader.get()) >= ended) {
    return;
  }
  if (leader) leaders[id] = std::move(leader);
}

// Until the suite's end of the pipe closes: a clean end or its death.
void follow(HANDLE link, GuardianWatch& watched, Leaders& leaders, Suite& suite) {
  std::string bytes;
  std::string buffer(1 << 16, '\0');
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(link, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return;
    bytes.append(buffer.data(), got);
    for (const std::string& message : take_framed(bytes)) {
      take_record(watched, message);
      hold(leaders, suite, message);
    }
  }
}

// A link closed by a suite that lives on was given up on purpose (the
// guardian fell behind): its tools and homes are the live run's.
bool suite_ended(Suite& suite) {
  if (!suite.process) return true;
  return ::WaitForSingleObject(suite.process.get(),
                               static_cast<DWORD>(process::end_bound.count())) != WAIT_TIMEOUT;
}

// Each tool's job ends with the suite; a tool the run could not put in a
// job of its own ends here.
void end_leaders(const GuardianWatch& watched, const Leaders& leaders, ClearedUp& cleared) {
  for (const std::int64_t id : watched.groups) {
    const auto found = leaders.find(id);
    if (found == leaders.end()) continue;
    const HANDLE leader = found->second.get();
    if (::WaitForSingleObject(leader, 0) != WAIT_TIMEOUT) continue;
    if (!::TerminateProcess(leader, process::killed_exit_code) &&
        ::WaitForSingleObject(leader, 0) == WAIT_TIMEOUT) {
      cleared.trouble += "; process " + std::to_string(id) + " could not be ended: " +
                         process::system_message(::GetLastError());
      continue;
    }
    if (::WaitForSingleObject(leader, static_cast<DWORD>(process::end_bound.count())) ==
        WAIT_OBJECT_0) {
      ++cleared.processes;
    } else {
      cleared.trouble += "; process " + std::to_string(id) + " did not end";
    }
  }
}

DWORD WINAPI write_note(void* note) {
  const auto* text = static_cast<const std::string*>(note);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  return ::WriteFile(err, text->data(), static_cast<DWORD>(text->size()), &written, nullptr) ? 0
                                                                                           : 1;
}

// stderr may be the same stalled pipe the report went to: the note is
// written from a thread of its own and, if that write has not ended within
// end_bound, dropped with the process, which exits then (ExitProcess ends
// the thread); nothing else waits for a reader.
[[noreturn]] void note_on_stderr_and_exit(const std::string& note) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    const process::UniqueHandle writer(
        ::CreateThread(nullptr, 0, write_note, const_cast<std::string*>(&note), 0, nullptr));
    // A note that could not go (no thread, a full pipe, a reader gone) is
    // dropped: the guardian's work is done either way, and nobody is left
    // to tell.
    if (writer) ::WaitForSingleObject(writer.get(), static_cast<DWORD>(process::end_bound.count()));
  }
  ::ExitProcess(0);
}

// The console's Ctrl+C and Ctrl+Break are the run's to answer (with a clean
// end, which the guardian then hears of).
BOOL WINAPI ignore_console_control(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

int guardian_main() {
  // Started by hand, with no link: nothing to guard.
  Given given;
  if (!read_command_line(given)) return 2;
  if (!::SetConsoleCtrlHandler(ignore_console_control, TRUE)) return 1;
  Suite suite(given.suite);
  GuardianWatch watched;
  Leaders leaders;
  follow(given.link, watched, leaders, suite);
  if (watched.clean_end || !suite_ended(suite)) ::ExitProcess(0);
  ClearedUp cleared;
  end_leaders(watched, leaders, cleared);
  remove_what_is_left(watched, cleared);
  note_on_stderr_and_exit(cleared_up_note(cleared));
}

}  // namespace harness
