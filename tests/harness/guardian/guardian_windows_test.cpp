// The guardian on Windows: a suite ended outright (TerminateProcess, as a CI
// time-out does) while a case's tool runs leaves no tool running, no home
// (under --keep-homes the home stays and is named) and no temporary report
// file once its guardian has done its work; a clean end leaves no guardian.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/guardian/guardian.hpp"
#include "harness/guardian/guardian_link.hpp"
#include "harness/system/host.hpp"
#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/inherit_windows.hpp"
#include "process/system_windows.hpp"
#include "process/unique_handle_windows.hpp"
#include "process/windows_command_line.hpp"
#include "tests/common/scratch.hpp"
#include "windows_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness_test::Record;
using test_common::utf8;
using harness_test::wait_for_record;

// The guardian holds the suite's stderr until it exits; the bounds are hang
// guards.
const process::RunLimits until_the_guardian_is_done{.limit = 120s, .output_grace = 60s};

// The other paths are derived from `folder`, which must stay declared first, as members are
// initialised in order of declaration. `homes` is created here, but `record` and `junit` are just
// names: the tests depend on the record file not existing until someone writes it.
struct Scratch {
  test_common::Scratch folder{"guardian-windows"};
  fs::path homes = folder.path() / "homes";
  fs::path record = folder.path() / "record";
  fs::path junit = folder.path() / "report.xml";
  Scratch() { fs::create_directory(homes); }
};

// Starts the suite program with `args` on top of this process's own environment. The homes get a
// folder to themselves, so a test can count what is left in it.
process::Child start_suite(const Scratch& scratch, std::vector<std::string> args) {
  process::SpawnRequest request;
  request.environment = process::Environment(harness::own_environment());
  request.program = harness_test::windows_path(GUARDIAN_WINDOWS_SUITE);
  request.args = std::move(args);
  // The cases' homes go in the test's own folder.
  request.env_set = {{"TMP", utf8(scratch.homes)},
                     {"TEMP", utf8(scratch.homes)},
                     {"GUARDIAN_TEST_RECORD", utf8(scratch.record)}};
  request.stdin_mode = process::Stdio::null;
  return process::Child::spawn(request);
}

// The processes `parent` started from the suite's own program: its guardian.
std::vector<DWORD> guardians_of(DWORD parent) {
  // The tool is another program, so comparing file names keeps it out of the result even where the
  // suite is its parent.
  const std::wstring name = fs::path(harness_test::windows_path(GUARDIAN_WINDOWS_SUITE))
                                .filename()
                                .wstring();
  std::vector<DWORD> found;
  const process::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    // An entry keeps its parent's id after that parent has ended, and Windows may give the id to a
    // new process, so the tests look while the suite still runs. File names are compared without
    // regard to case.
    if (entry.th32ParentProcessID == parent &&
        ::lstrcmpiW(fs::path(entry.szExeFile).filename().c_str(), name.c_str()) == 0) {
      found.push_back(entry.th32ProcessID);
    }
  }
  return found;
}

// A match by prefix: it finds report.xml.x1y2z3 as well as a finished report.xml, so false means
// that neither is there. Subfolders are not searched.
bool has_temporary_report(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("report.xml")) return true;
  }
  return false;
}

// While the handle is open the id cannot pass to another process, so a later wait is about this
// very process, even if it has ended by then. The rights allow waiting and querying, not ending
// it.
process::UniqueHandle open_to_watch(DWORD pid) {
  return process::UniqueHandle(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

struct KilledRun {
  const char* name;
  bool keep_homes;
};

// Makes googletest show the name instead of the struct's raw bytes. It is found by
// argument-dependent lookup, so it must stay in the namespace of the type.
void PrintTo(const KilledRun& run, std::ostream* out) { *out << run.name; }

class GuardianOnWindows : public testing::TestWithParam<KilledRun> {};

// Ends the suite while its tool runs and follows what the guardian does. The handles to the tool
// and the guardian are opened before that, while both can still be found by id. Output is then
// read in two steps, first up to the guardian's note and then to the end.
TEST_P(GuardianOnWindows, ClearsUpAfterASuiteEndedOutright) {
  const Scratch scratch;
  std::vector<std::string> args{"hangs_in_a_run", "-Zunstable-options", "--junit-path",
                                utf8(scratch.junit)};
  if (GetParam().keep_homes) args.push_back("--keep-homes");
  process::Child suite = start_suite(scratch, args);

  const std::optional<Record> record = wait_for_record(scratch.record, 60s);
  ASSERT_TRUE(record) << "the tool never recorded itself";
  const process::UniqueHandle tool = open_to_watch(record->pid);
  ASSERT_TRUE(tool) << "cannot open the tool's process: " << ::GetLastError();
  const std::vector<DWORD> guardians = guardians_of(static_cast<DWORD>(suite.pid()));
  ASSERT_EQ(guardians.size(), 1u) << "no guardian runs beside the suite";
  const process::UniqueHandle guardian = open_to_watch(guardians.front());
  ASSERT_TRUE(guardian);
  // The home and the temporary report must be seen before the suite is ended, or their absence
  // afterwards would prove nothing.
  ASSERT_TRUE(fs::is_directory(record->home)) << record->home;
  ASSERT_TRUE(has_temporary_report(scratch.folder.path()));

  {
    // This handle carries the right to terminate and is closed with the block. The 9 given below
    // is the exit code the suite's status must show later.
    const process::UniqueHandle end(
        ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(suite.pid())));
    ASSERT_TRUE(end);
    ASSERT_TRUE(::TerminateProcess(end.get(), 9));
  }
  // The guardian's note, then its end; then the rest of the suite's output
  // and its status.
  process::RunOutput output;
  ASSERT_TRUE(suite.read_until(output, 120s, [](const process::RunOutput& sink) {
    // The newline is looked for from the start of the note, so a line that ended earlier does not
    // count and reading goes on until the note's line is whole.
    const auto note = sink.stderr_bytes.find("warning: the suite ended before its run did");
    return note != std::string::npos && sink.stderr_bytes.find('\n', note) != std::string::npos;
  })) << "no note from the guardian\n" << output.stderr_bytes;
  EXPECT_EQ(::WaitForSingleObject(guardian.get(), 60000), WAIT_OBJECT_0)
      << "the guardian is still running";
  const process::RunOutput rest = suite.communicate({}, {.limit = 60s});
  // Joined to what was read up to the note, so that the checks below search one text.
  output.stderr_bytes += rest.stderr_bytes;
  EXPECT_EQ(rest.status.code, 9) << rest.status.describe();
  EXPECT_EQ(::WaitForSingleObject(tool.get(), 60000), WAIT_OBJECT_0) << "the tool is left";

  // The number of processes ended is left open here; the test that drives the guardian by hand
  // expects exactly 1.
  EXPECT_NE(output.stderr_bytes.find("warning: the suite ended before its run did; its guardian "
                                     "ended "),
            std::string::npos)
      << output.stderr_bytes;
  if (GetParam().keep_homes) {
    // With homes kept, the note counts 0 removed and ends with the path of the one that stays.
    EXPECT_NE(output.stderr_bytes.find(", removed 0 homes and 1 temporary report file; homes "
                                       "kept: " +
                                       utf8(record->home) + "\n"),
              std::string::npos)
        << output.stderr_bytes;
    EXPECT_TRUE(fs::is_directory(record->home)) << "the kept home is gone";
  } else {
    EXPECT_NE(output.stderr_bytes.find(", removed 1 home and 1 temporary report file\n"),
              std::string::npos)
        << output.stderr_bytes;
    EXPECT_FALSE(fs::exists(record->home)) << record->home;
  }
  EXPECT_FALSE(has_temporary_report(scratch.folder.path())) << "no report, no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Runs, GuardianOnWindows,
                         testing::Values(KilledRun{"HomesRemoved", false},
                                         KilledRun{"HomesKept", true}),
                         [](const testing::TestParamInfo<KilledRun>& info) {
                           // The name becomes part of the test's name, so it may hold letters,
                           // digits and underscores but no spaces or hyphens.
                           return std::string(info.param.name);
                         });

// The case fails on purpose, hence the status 101, and --keep-homes makes its home stay. No
// "warning" in stderr means that the guardian wrote no note.
TEST(GuardianOnWindowsCleanEnd, RemovesNothingTheRunKeepsAndLeavesNoGuardian) {
  const Scratch scratch;
  process::Child suite = start_suite(
      scratch, {"fails_with_a_home_when_let_go", "-Zunstable-options", "--keep-homes"});
  const DWORD pid = static_cast<DWORD>(suite.pid());
  // The case waits for the test to have found the guardian.
  std::vector<DWORD> guardians;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  // The guardian may not be running yet when spawn returns, so the search is repeated every 10 ms
  // for up to 60 s.
  while ((guardians = guardians_of(pid)).empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(guardians.size(), 1u) << "no guardian runs beside the suite";
  const process::UniqueHandle guardian = open_to_watch(guardians.front());
  ASSERT_TRUE(guardian);
  // The case waits for the file to exist and does not read it. This must come after the guardian's
  // handle is opened, because the run may now end and its guardian with it.
  test_common::write_file(scratch.record, "go");

  const process::RunOutput output = suite.communicate({}, until_the_guardian_is_done);
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 101) << output.status.describe() << output.stderr_bytes;
  EXPECT_EQ(output.stderr_bytes.find("warning"), std::string::npos) << output.stderr_bytes;
  // Its stderr has ended: the guardian, which held it, is exiting.
  EXPECT_EQ(::WaitForSingleObject(guardian.get(), 60000), WAIT_OBJECT_0)
      << "the guardian outlived a clean end";
  // Counts the entries left in the homes folder: 1 means that the kept home is there and nothing
  // else lies beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.homes), fs::directory_iterator()), 1)
      << "the kept home is gone";
}

// The guardian told by hand of a tool that no job holds (as when the suite
// runs inside a job that allows no other), a home and a temporary file, its
// "suite" a process of the test's: it ends the tool and removes the rest
// once that suite has ended, and stands down while it lives on.
struct Started {
  // Holding the handle keeps `pid` from being reused, so the id sent to the guardian goes on
  // meaning this process.
  process::UniqueHandle process;
  DWORD pid = 0;
};

// Starts `program` with its standard streams on the null device, except that stderr goes to `err`
// if one is given. `err` must be inheritable and must be listed in `inherited` too, as must a
// handle whose number is passed in `args`. The caller still owns those handles and closes them.
Started start(const std::string& program, const std::vector<std::string>& args,
              std::vector<HANDLE> inherited, HANDLE err) {
  process::UniqueHandle null = process::inheritable_null();
  inherited.push_back(null.get());
  const process::InheritedHandles handles(inherited);
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, which together with EXTENDED_STARTUPINFO_PRESENT
  // makes CreateProcessW read lpAttributeList.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.get();
  startup.StartupInfo.hStdOutput = null.get();
  startup.StartupInfo.hStdError = err != nullptr ? err : null.get();
  startup.lpAttributeList = handles.get();
  // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
  std::wstring command_line = process::to_wide(process::windows_command_line(program, args));
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(process::to_wide(program).c_str(), command_line.data(), nullptr, nullptr,
                        TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &started)) {
    process::throw_last_error("failed to start " + program);
  }
  // Owned here just so that it is closed; the tests wait on the process.
  const process::UniqueHandle thread(started.hThread);
  return {process::UniqueHandle(started.hProcess), started.dwProcessId};
}

// Serves as the suite and as the tool. It does not end by itself, so an end that is seen was
// brought about by the test or the guardian.
Started start_hanging() { return start(harness_test::windows_fake_tool(), {"hang"}, {}, nullptr); }

// A pipe carries bytes without message borders, so the message is framed first. The size is
// checked because a frame written in part would not be a whole record to its reader.
void write_record(HANDLE link, const std::string& message) {
  const std::string frame = harness::framed(message);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(link, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
  ASSERT_EQ(written, frame.size());
}

// Returns when the last write end is closed and ReadFile fails. A write end still open in this
// process would keep it waiting, so the caller must close its own first.
std::string read_to_end(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

struct ByHand {
  const char* name;
  bool suite_ends;
};

void PrintTo(const ByHand& run, std::ostream* out) { *out << run.name; }

class GuardianByHand : public testing::TestWithParam<ByHand> {};

// Neither run sends the clean end "E", so the link closes in the same way in both. What differs is
// whether the process whose id the guardian was given is still alive.
TEST_P(GuardianByHand, EndsWhatItHoldsOnlyWhenTheSuiteHasEnded) {
  const Scratch scratch;
  // The letters outside ASCII test that the path survives its trip through the record as UTF-8.
  // The file in the inner folder makes the removal go through a folder that is not empty.
  const fs::path home = scratch.homes / fs::path(u8"h\u00e9me-\u00e7a");
  const fs::path file = scratch.folder.path() / "report.xml.x1y2z3";
  fs::create_directories(home / "inner");
  test_common::write_file(home / "inner" / "data", "data");
  test_common::write_file(file, "partial");
  // Both are started before the pipes exist, so neither can hold an end of them and keep the link
  // open after the test closes it.
  Started suite = start_hanging();
  const Started tool = start_hanging();

  SECURITY_ATTRIBUTES inheritable{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), nullptr, TRUE};
  HANDLE link_read = nullptr;
  HANDLE link_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&link_read, &link_write, &inheritable, 0));
  process::UniqueHandle link(link_write);
  process::UniqueHandle guardian_end(link_read);
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&err_read, &err_write, &inheritable, 0));
  const process::UniqueHandle err(err_read);
  process::UniqueHandle guardian_err(err_write);
  // An inherited handle has the same value in the child, so its number can be passed on the
  // command line.
  const auto handle = reinterpret_cast<std::uintptr_t>(guardian_end.get());
  const Started guardian =
      start(harness_test::windows_path(GUARDIAN_WINDOWS_SUITE),
            {std::string(harness::guardian_argument), std::to_string(handle),
             std::to_string(suite.pid)},
            {guardian_end.get(), guardian_err.get()}, guardian_err.get());
  // The guardian has its own copies now. Were guardian_err left open here, read_to_end would not
  // return even after the guardian had exited.
  guardian_end.reset();
  guardian_err.reset();

  std::string home_record = "H";
  // The NULs are appended by count, because appending a literal stops at its first NUL. The record
  // is H, the path, NUL, USERPROFILE, NUL.
  home_record.append(utf8(home)).append(1, '\0').append("USERPROFILE").append(1, '\0');
  std::string file_record = "F";
  file_record.append(utf8(file));
  std::string group_record = "G";
  group_record.append(std::to_string(tool.pid));
  write_record(link.get(), group_record);
  write_record(link.get(), home_record);
  write_record(link.get(), file_record);
  if (GetParam().suite_ends) {
    // TerminateProcess can return before the process is gone, hence the wait. The suite must have
    // ended before the link closes, or the guardian could still find it alive and stand down.
    ASSERT_TRUE(::TerminateProcess(suite.process.get(), 9));
    ASSERT_EQ(::WaitForSingleObject(suite.process.get(), 60000), WAIT_OBJECT_0);
  }
  link.reset();

  const std::string note = read_to_end(err.get());
  ASSERT_EQ(::WaitForSingleObject(guardian.process.get(), 60000), WAIT_OBJECT_0)
      << "the guardian is still running";
  if (GetParam().suite_ends) {
    EXPECT_EQ(note,
              "warning: the suite ended before its run did; its guardian ended 1 process, "
              "removed 1 home and 1 temporary report file\n");
    EXPECT_EQ(::WaitForSingleObject(tool.process.get(), 60000), WAIT_OBJECT_0)
        << "the tool is left";
    EXPECT_FALSE(fs::exists(home));
    EXPECT_FALSE(fs::exists(file));
  } else {
    EXPECT_EQ(note, "");
    // A wait of 0 ms merely asks: a time-out means that the tool still runs. The guardian has
    // exited by now, so it cannot end the tool later.
    EXPECT_EQ(::WaitForSingleObject(tool.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the live suite's tool was ended";
    EXPECT_TRUE(fs::exists(home / "inner" / "data"));
    EXPECT_TRUE(fs::exists(file));
    ::TerminateProcess(suite.process.get(), 9);
  }
  ::TerminateProcess(tool.process.get(), 9);
}

INSTANTIATE_TEST_SUITE_P(Suites, GuardianByHand,
                         testing::Values(ByHand{"Ended", true}, ByHand{"LivingOn", false}),
                         [](const testing::TestParamInfo<ByHand>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
