// Windows tests of the child-process layer, run under wine on the build
// machines (each start there costs a tenth of a second or more, so they are
// few). None rests on a time: absence is shown by a process handle that the
// system signals, waited for with a generous limit.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "harness/system/host.hpp"
#include "process/child.hpp"
#include "process/descendants.hpp"
#include "process/group_windows.hpp"
#include "process/kept_stream.hpp"
#include "process/pipe_reader.hpp"
#include "process/system_windows.hpp"
#include "process/windows_command_line.hpp"

namespace {

using namespace std::chrono_literals;

// The fake tool's path as Windows names it (a tree built on Linux has a
// Unix path, which wine serves as drive Z:).
std::string fake_tool() {
  std::string path = WIN_FAKE_TOOL;
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

process::SpawnRequest tool(std::vector<std::string> args) {
  process::SpawnRequest request;
  request.environment = process::Environment(harness::own_environment());
  request.program = fake_tool();
  request.args = std::move(args);
  return request;
}

// Waits for the process `pid` to be gone, at most a generous `limit`.
bool ends_within(DWORD pid, std::chrono::milliseconds limit) {
  const process::UniqueHandle handle(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!handle) return true;
  return ::WaitForSingleObject(handle.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

TEST(WindowsChild, DrainsStdoutAndStderrTogether) {
  // 4 MiB each, far beyond a pipe's buffer: a reader of one stream alone
  // would leave the tool blocked on the other.
  process::Child child = process::Child::spawn(tool({"streams", "64"}));
  const process::RunOutput output = child.communicate();
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, std::string(64 * 65536, 'o'));
  EXPECT_EQ(output.stderr_bytes, std::string(64 * 65536, 'e'));
  EXPECT_FALSE(output.read_error);
}

// 20 MiB each: both streams are read to their end, and each is kept up to
// the bound alone.
TEST(WindowsChild, KeepsAtMostTheBoundOfEachStream) {
  process::Child child = process::Child::spawn(tool({"streams", "320"}));
  const process::RunOutput output = child.communicate();
  EXPECT_EQ(output.status.code, 0);
  EXPECT_TRUE(output.stdout_cut);
  EXPECT_TRUE(output.stderr_cut);
  EXPECT_EQ(output.stdout_bytes, std::string(process::kept_stream_limit, 'o'));
  EXPECT_EQ(output.stderr_bytes, std::string(process::kept_stream_limit, 'e'));
  EXPECT_LE(output.stdout_bytes.capacity(), process::kept_stream_limit);
}

TEST(WindowsChild, ExitCodesAndArgumentsAsTheToolGivesThem) {
  const std::vector<std::string> args{
      "args", "two words", "say \"hi\"", "C:\\my dir\\", "", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"};
  process::Child echo = process::Child::spawn(tool(args));
  const process::RunOutput output = echo.communicate();
  std::string expected;
  for (std::size_t index = 1; index < args.size(); ++index) expected += args[index] + "\n";
  EXPECT_EQ(output.stdout_bytes, expected);

  for (const int code : {0, 3, 255, 1000}) {
    process::Child child = process::Child::spawn(tool({"exit", std::to_string(code)}));
    const process::ExitStatus status = child.communicate().status;
    EXPECT_EQ(status.code, code);
    EXPECT_FALSE(status.killed);
  }
}

TEST(WindowsChild, CommandLineSplitsBackIntoTheArguments) {
  const std::vector<std::string> args{"a b", "\"", "\\\"", "x\\\\", "tab\there", "\\\\server\\s\\"};
  const std::wstring line = process::to_wide(process::windows_command_line("C:\\t.exe", args));
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(args.size()) + 1);
  for (std::size_t index = 0; index < args.size(); ++index) {
    EXPECT_EQ(process::to_utf8(split[index + 1]), args[index]);
  }
  ::LocalFree(split);
}

TEST(WindowsChild, EnvironmentIsSetAndRemovedWhateverTheCase) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"NATIVE_VESK_TEST_GONE", L"here"));
  process::SpawnRequest removed = tool({"env", "NATIVE_VESK_TEST_GONE"});
  removed.env_remove = {"native_vesk_test_gone"};
  EXPECT_EQ(process::Child::spawn(removed).communicate().stdout_bytes, "(unset)\n");

  process::SpawnRequest set = tool({"env", "NATIVE_VESK_TEST_SET"});
  set.env_set = {{"native_vesk_test_set", "C:\\\xc3\xa9 x"}};
  EXPECT_EQ(process::Child::spawn(set).communicate().stdout_bytes, "C:\\\xc3\xa9 x\n");
}

TEST(WindowsChild, InheritsItsThreeStandardHandlesAndNothingElse) {
  // Many inheritable handles, so that the one asked about has a value above
  // any the tool holds of its own.
  std::vector<process::UniqueHandle> handles;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (int index = 0; index < 200; ++index) {
    handles.emplace_back(::CreateEventW(&inheritable, TRUE, TRUE, nullptr));
    ASSERT_TRUE(handles.back());
  }
  const auto value = reinterpret_cast<std::uintptr_t>(handles.back().get());
  process::Child child = process::Child::spawn(tool({"handle", std::to_string(value)}));
  EXPECT_EQ(child.communicate().stdout_bytes, "absent\n");
}

TEST(WindowsChild, FailedStartNamesTheSystemsReason) {
  const std::string missing = "C:\\no such folder\\no_tool.exe";
  try {
    process::SpawnRequest request = tool({});
    request.program = missing;
    process::Child::spawn(request);
    ADD_FAILURE() << "a missing program started";
  } catch (const std::system_error& error) {
    const DWORD code = static_cast<DWORD>(error.code().value());
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
    const std::string what = error.what();
    EXPECT_NE(what.find(missing), std::string::npos) << what;
    EXPECT_NE(what.find(process::system_message(code)), std::string::npos) << what;
  }
}

// A run the suite ended has no exit code of its own (as one a signal ended
// on POSIX), whether its handle ended it (its time limit) or its group's
// owner did (a case's time limit), and never reads as the tool's own
// failure code.
TEST(WindowsChild, RunTheSuiteEndedHasNoExitCode) {
  process::Child limited = process::Child::spawn(tool({"hang"}));
  const process::RunOutput output = limited.communicate({}, {.limit = 300ms});
  EXPECT_TRUE(output.timed_out);
  EXPECT_TRUE(output.status.killed);
  EXPECT_EQ(output.status.code_or_minus_one(), -1);

  process::Child owned = process::Child::spawn(tool({"hang"}));
  process::ProcessGroup group = owned.take_group();
  group.kill();
  const process::ExitStatus status = owned.wait();
  EXPECT_TRUE(status.killed);
  EXPECT_EQ(status.code_or_minus_one(), -1);
  EXPECT_TRUE(group.finish(process::end_bound));

  process::Child failing = process::Child::spawn(tool({"exit", "1"}));
  const process::ExitStatus own = failing.communicate().status;
  EXPECT_EQ(own.code, 1);
  EXPECT_FALSE(own.killed);
}

// Hostile or broken tools, each run as a case runs it (its group taken by
// the case's owner): what the run says, and that nothing of it is left once
// its owner ends the group. Each run is bounded, as a guard against a hang
// alone.
struct Probe {
  const char* name;
  std::vector<std::string> args;
  void (*check)(const process::RunOutput& output);
};

const Probe probes[] = {
    // Its job has no name to be found by: the tool cannot let itself out.
    {"job escape by name",
     {"escape", std::to_string(::GetCurrentProcessId())},
     [](const process::RunOutput& output) {
       EXPECT_EQ(output.status.code, 0);
       EXPECT_EQ(output.stdout_bytes, "stayed\n");
     }},
    // Ended at once, not by its time limit: no dialog holds it. (Its exit
    // code is checked below.)
    {"crash",
     {"crash"},
     [](const process::RunOutput& output) {
       EXPECT_FALSE(output.timed_out);
       EXPECT_FALSE(output.status.killed);
     }},
};

bool under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsChild, ProbesEndAsTheyShouldAndLeaveNothing) {
  // As the suite's entry does.
  process::keep_errors_off_screen();
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    process::Child child = process::Child::spawn(tool(probe.args));
    process::ProcessGroup group = child.take_group();
    const process::RunOutput output = child.communicate({}, {.limit = 120s});
    probe.check(output);
    const std::string outside = output.stdout_bytes;
    process::Claim claim;
    claim.groups.push_back(group.key());
    const process::EndReport report = process::end_claimed(claim, process::end_bound);
    EXPECT_TRUE(report.left.empty());
    EXPECT_FALSE(process::group_exists(group.key()));
    EXPECT_TRUE(group.reap_leader(process::end_bound));
    // A process that got out of the job is ended here, so that the test
    // leaves nothing either way.
    if (!outside.empty() && outside.front() >= '1' && outside.front() <= '9') {
      const DWORD pid = static_cast<DWORD>(std::stoul(outside));
      const process::UniqueHandle escaped(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
      if (escaped) ::TerminateProcess(escaped.get(), 9);
      ADD_FAILURE() << "process " << pid << " left its job";
    }
  }
}

TEST(WindowsChild, CrashedToolEndsWithTheExceptionsCode) {
  process::keep_errors_off_screen();
  process::Child child = process::Child::spawn(tool({"crash"}));
  const process::RunOutput output = child.communicate({}, {.limit = 120s});
  ASSERT_FALSE(output.timed_out);
  if (under_wine() && output.status.code == 0) {
    GTEST_SKIP() << "wine ends a crashed process through its own debugger, with exit code 0";
  }
  EXPECT_EQ(output.status.code, static_cast<int>(EXCEPTION_ACCESS_VIOLATION));
}

// A suite with no console starts its tools without one: no console window
// is made, let alone shown, for each run.
TEST(WindowsChild, ToolOfASuiteWithoutConsoleGetsNoConsoleWindow) {
  const process::UniqueHandle own(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
  if (own) GTEST_SKIP() << "this test runs with a console, which its tools share";
  process::Child child = process::Child::spawn(tool({"console"}));
  const process::RunOutput output = child.communicate({}, {.limit = 120s});
  EXPECT_EQ(output.status.code, 0);
  EXPECT_EQ(output.stdout_bytes, "none\nhidden\n");
}

// The fake tool's `hang`, started by hand, suspended and in no job of its
// own.
struct Suspended {
  process::UniqueHandle process;
  process::UniqueHandle thread;
  process::ProcessId pid = 0;
};

Suspended start_suspended_hang() {
  const std::wstring program = process::to_wide(fake_tool());
  std::wstring line = L"\"" + program + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started)) {
    process::throw_last_error("failed to start the fake tool");
  }
  return {process::UniqueHandle(started.hProcess), process::UniqueHandle(started.hThread),
          static_cast<process::ProcessId>(started.dwProcessId)};
}

BOOL WINAPI refuse_nesting(HANDLE, HANDLE) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Where this process's own job refuses a nested one, the tool runs without
// a job and its group is its leader alone: the calls that end a group end
// it. Wine nests jobs whatever their limits, so the refusal is made here.
TEST(WindowsGroup, RefusedJobLeavesAGroupOfTheLeaderAlone) {
  const Suspended hang = start_suspended_hang();
  const process::NativeGroup group = process::group_for(hang.process.get(), "hang", refuse_nesting);
  EXPECT_FALSE(group.job);
  ASSERT_TRUE(group.leader);
  ASSERT_NE(::ResumeThread(hang.thread.get()), static_cast<DWORD>(-1));
  const process::GroupKey key{hang.pid, nullptr, group.leader.get()};
  EXPECT_TRUE(process::group_exists(key));
  process::Claim claim;
  claim.groups.push_back(key);
  const process::EndReport report = process::end_claimed(claim, process::end_bound);
  ASSERT_EQ(report.running.size(), 1u);
  EXPECT_EQ(report.running[0].pid, key.id);
  EXPECT_TRUE(report.left.empty());
  EXPECT_EQ(::WaitForSingleObject(hang.process.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_FALSE(process::group_exists(key));
}

// The real refusal, where the system makes one: a tool already in a job
// (here one with limits on its user interface) is refused a job of its own
// where jobs do not nest, and its group is then its leader alone.
TEST(WindowsGroup, ToolInAJobThatRefusesNestingRunsWithoutOne) {
  const process::UniqueHandle outer(::CreateJobObjectW(nullptr, nullptr));
  ASSERT_TRUE(outer);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ASSERT_TRUE(::SetInformationJobObject(outer.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits));
  JOBOBJECT_BASIC_UI_RESTRICTIONS interface_limits{};
  interface_limits.UIRestrictionsClass = JOB_OBJECT_UILIMIT_HANDLES;
  ASSERT_TRUE(::SetInformationJobObject(outer.get(), JobObjectBasicUIRestrictions,
                                        &interface_limits, sizeof interface_limits));
  const Suspended hang = start_suspended_hang();
  ASSERT_TRUE(::AssignProcessToJobObject(outer.get(), hang.process.get()));
  const process::NativeGroup group =
      process::group_for(hang.process.get(), "hang", ::AssignProcessToJobObject);
  ASSERT_TRUE(group.leader);
  const process::GroupKey key{hang.pid, group.job.get(), group.leader.get()};
  process::kill_group(key);
  EXPECT_EQ(::WaitForSingleObject(hang.process.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  if (group.job) {
    GTEST_SKIP() << "the system gave a process already in a job one of its own (wine, like "
                    "Windows 8 and later, nests jobs whatever the outer one's limits); the "
                    "refusal is shown through a stand-in above";
  }
}

TEST(WindowsChild, DetachedProcessEndsWithItsCasesJob) {
  process::Child child = process::Child::spawn(tool({"detach"}));
  // The case takes the group, as its resources do.
  process::ProcessGroup group = child.take_group();
  const process::RunOutput output = child.communicate();
  ASSERT_EQ(output.status.code, 0);
  const DWORD daemon = static_cast<DWORD>(std::stoul(output.stdout_bytes));
  const process::UniqueHandle held(::OpenProcess(SYNCHRONIZE, FALSE, daemon));
  ASSERT_TRUE(held) << "the detached process is already gone";
  ASSERT_EQ(::WaitForSingleObject(held.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  process::Claim claim;
  claim.groups.push_back(group.key());
  const process::EndReport report = process::end_claimed(claim, process::end_bound);
  ASSERT_EQ(report.running.size(), 1u);
  EXPECT_EQ(report.running[0].pid, static_cast<process::ProcessId>(daemon));
  EXPECT_EQ(report.running[0].name, "win_fake_tool.exe");
  EXPECT_TRUE(report.left.empty());
  EXPECT_EQ(::WaitForSingleObject(held.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(group.reap_leader(process::end_bound));
}

// Once its group is taken, a Child's kill ends its own process alone: the
// rest of the job is the group's owner's to end.
TEST(WindowsChild, KillAfterTheGroupIsTakenEndsOnlyTheLeader) {
  process::Child child = process::Child::spawn(tool({"detach_and_hang"}));
  process::ProcessGroup group = child.take_group();
  process::RunOutput sink;
  ASSERT_TRUE(child.read_until(sink, 30s, [](const process::RunOutput& output) {
    return output.stdout_bytes.find('\n') != std::string::npos;
  }));
  const DWORD member = static_cast<DWORD>(std::stoul(sink.stdout_bytes));
  const process::UniqueHandle held(::OpenProcess(SYNCHRONIZE, FALSE, member));
  ASSERT_TRUE(held) << "the started process is already gone";
  child.kill();
  EXPECT_TRUE(child.wait().killed);
  EXPECT_EQ(::WaitForSingleObject(held.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the job's other process was ended with the leader";
  group = {};
  EXPECT_EQ(::WaitForSingleObject(held.get(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(WindowsChild, DroppedGroupEndsWhatItsToolLeft) {
  DWORD daemon = 0;
  {
    process::Child child = process::Child::spawn(tool({"detach"}));
    const process::RunOutput output = child.communicate();
    ASSERT_EQ(output.status.code, 0);
    daemon = static_cast<DWORD>(std::stoul(output.stdout_bytes));
    ASSERT_FALSE(ends_within(daemon, 0ms));
  }
  EXPECT_TRUE(ends_within(daemon, 30s));
}

TEST(WindowsPipeReader, ReadsAStreamToItsEndAndSeesTheExit) {
  process::Child child = process::Child::spawn(tool({"streams", "8"}));
  std::string read;
  bool exit_seen = false;
  process::PipeReader::Finish how = process::PipeReader::Finish::stopped;
  {
    process::PipeReader reader(
        child.take_stderr(), child.exit_watch(),
        {.on_bytes =
             [&](std::string_view bytes) {
               read.append(bytes);
               return true;
             },
         .on_exit = [&] { exit_seen = true; },
         .on_finish = [&](process::PipeReader::Finish finish, std::error_code) { how = finish; }},
        process::ThreadStarter{});
    const process::RunOutput output = child.communicate();
    EXPECT_EQ(output.stdout_bytes.size(), 8u * 65536);
    // Dropping the reader would stop it: it is let finish on its own first.
    for (int round = 0; round < 3000 && how != process::PipeReader::Finish::ended; ++round) {
      ::Sleep(10);
    }
  }
  EXPECT_EQ(how, process::PipeReader::Finish::ended);
  EXPECT_TRUE(exit_seen);
  EXPECT_EQ(read, std::string(8 * 65536, 'e'));
}

}  // namespace
