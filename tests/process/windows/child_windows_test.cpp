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

#include "harness/host.hpp"
#include "process/child.hpp"
#include "process/descendants.hpp"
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

TEST(WindowsChild, HangingToolIsEndedAtItsTimeLimit) {
  process::Child child = process::Child::spawn(tool({"hang"}));
  const process::RunOutput output = child.communicate({}, {.limit = 300ms});
  EXPECT_TRUE(output.timed_out);
  EXPECT_TRUE(output.status.killed);
  EXPECT_TRUE(child.try_wait().has_value());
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
