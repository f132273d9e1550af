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
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/unique_handle_windows.hpp"
#include "harness/host.hpp"
#include "temp_folder.hpp"
#include "windows_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness_test::TempFolder;
using harness_test::utf8;

// Each test starts the suite as a separate process in a scratch folder and judges it by exit code,
// stderr text, files left on disk and process handles. The parameterised test waits for the tool's
// record, opens handles on the tool and the guardian while both still run, terminates the suite,
// and reads its stderr to the end before it looks at what is left. The clean-end test lets the
// suite finish by itself and then searches for children that outlived it. Both give the suite's
// output the same time limits, defined here.
const process::RunLimits until_the_guardian_is_done{.limit = 120s, .output_grace = 60s};

// Members initialise in declaration order, so `folder` must stay first: the other paths are built
// from it.
struct Scratch {
  TempFolder folder{"guardian-windows"};
  fs::path homes = folder.path() / "homes";
  fs::path record = folder.path() / "record";
  fs::path junit = folder.path() / "report.xml";
  // Only the homes folder is made up front, since the suite gets it as its temporary directory.
  // The record must not exist yet, because its appearance is what wait_for_record waits for.
  Scratch() { fs::create_directory(homes); }
};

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
  // A snapshot entry holds the executable's file name without its folder, so the configured path
  // is cut down to its last part before comparing.
  const std::wstring name = fs::path(harness_test::windows_path(GUARDIAN_WINDOWS_SUITE))
                                .filename()
                                .wstring();
  std::vector<DWORD> found;
  const process::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    // The parent id alone would also match other programs the suite starts, so the name must match
    // too. The comparison ignores case, as Windows file names do.
    if (entry.th32ParentProcessID == parent &&
        ::lstrcmpiW(fs::path(entry.szExeFile).filename().c_str(), name.c_str()) == 0) {
      found.push_back(entry.th32ProcessID);
    }
  }
  return found;
}

// What the hanging tool recorded: its process id and its home.
struct Record {
  DWORD pid = 0;
  fs::path home;
};

// Polls every 10 ms for up to 60 seconds. A file that never appears fails the first read below, so
// a time-out and an unreadable record both give nullopt.
std::optional<Record> wait_for_record(const fs::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream in(path, std::ios::binary);
  Record record;
  std::string home;
  // The record is the process id, one separator byte, then the home up to the end of the line.
  // Skipping exactly one byte and reading with getline keeps a path with spaces whole.
  if (!(in >> record.pid) || !in.ignore(1) || !std::getline(in, home)) return std::nullopt;
  record.home = harness_test::from_utf8(home);
  return record;
}

// Matches by prefix, so it finds the finished `report.xml` as well as longer names that begin with
// it; false means that neither is there.
bool has_temporary_report(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("report.xml")) return true;
  }
  return false;
}

// SYNCHRONIZE is the right that WaitForSingleObject needs. While the handle is open, Windows does
// not give the process id to another process, so later waits concern the process that was opened.
process::UniqueHandle open_to_watch(DWORD pid) {
  return process::UniqueHandle(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

struct KilledRun {
  const char* name;
  bool keep_homes;
};

// GoogleTest finds this by argument-dependent lookup and prints the run's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const KilledRun& run, std::ostream* out) { *out << run.name; }

class GuardianOnWindows : public testing::TestWithParam<KilledRun> {};

TEST_P(GuardianOnWindows, ClearsUpAfterASuiteEndedOutright) {
  const Scratch scratch;
  std::vector<std::string> args{"hangs_in_a_run", "-Zunstable-options", "--junit-path",
                                utf8(scratch.junit)};
  if (GetParam().keep_homes) args.push_back("--keep-homes");
  process::Child suite = start_suite(scratch, args);

  const std::optional<Record> record = wait_for_record(scratch.record);
  ASSERT_TRUE(record) << "the tool never recorded itself";
  const process::UniqueHandle tool = open_to_watch(record->pid);
  ASSERT_TRUE(tool) << "cannot open the tool's process: " << ::GetLastError();
  // The lookup comes before the kill, so that the guardian is opened while it is known to be
  // running and its exit can be waited for afterwards.
  const std::vector<DWORD> guardians = guardians_of(static_cast<DWORD>(suite.pid()));
  ASSERT_EQ(guardians.size(), 1u) << "no guardian runs beside the suite";
  const process::UniqueHandle guardian = open_to_watch(guardians.front());
  ASSERT_TRUE(guardian);
  // The home and the temporary report must exist before the kill; otherwise finding them gone at
  // the end would prove nothing.
  ASSERT_TRUE(fs::is_directory(record->home)) << record->home;
  ASSERT_TRUE(has_temporary_report(scratch.folder.path()));

  {
    const process::UniqueHandle end(
        ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(suite.pid())));
    ASSERT_TRUE(end);
    // TerminateProcess gives the suite no chance to run its own clean-up. The 9 becomes its exit
    // code, which is checked below to show that this call ended it.
    ASSERT_TRUE(::TerminateProcess(end.get(), 9));
  }
  // The guardian keeps the suite's stderr until it is done.
  const process::RunOutput output = suite.communicate({}, until_the_guardian_is_done);
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 9) << output.status.describe();
  // A process handle is signalled once its process has exited, so WAIT_OBJECT_0 within 60,000 ms
  // means it is gone.
  EXPECT_EQ(::WaitForSingleObject(guardian.get(), 60000), WAIT_OBJECT_0)
      << "the guardian is still running";
  EXPECT_EQ(::WaitForSingleObject(tool.get(), 60000), WAIT_OBJECT_0) << "the tool is left";

  EXPECT_NE(output.stderr_bytes.find("warning: the suite ended before its run did; its guardian "
                                     "ended "),
            std::string::npos)
      << output.stderr_bytes;
  if (GetParam().keep_homes) {
    // With homes kept, the warning must count 0 removed homes and still 1 report file, and must
    // end with the path the tool recorded.
    EXPECT_NE(output.stderr_bytes.find(", removed 0 homes and 1 temporary report file; homes "
                                       "kept: " +
                                       utf8(record->home) + "\n"),
              std::string::npos)
        << output.stderr_bytes;
    EXPECT_TRUE(fs::is_directory(record->home)) << "the kept home is gone";
  } else {
    // The line break right after the counts rules out a list of kept homes in this case.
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
                           // The name becomes the last part of the test's full name, as in
                           // `Runs/GuardianOnWindows.ClearsUpAfterASuiteEndedOutright/HomesKept`,
                           // so it must be unique and free of spaces.
                           return std::string(info.param.name);
                         });

TEST(GuardianOnWindowsCleanEnd, RemovesNothingTheRunKeepsAndLeavesNoGuardian) {
  const Scratch scratch;
  process::Child suite =
      start_suite(scratch, {"fails_with_a_home", "-Zunstable-options", "--keep-homes"});
  const DWORD pid = static_cast<DWORD>(suite.pid());
  const process::RunOutput output = suite.communicate({}, until_the_guardian_is_done);
  ASSERT_FALSE(output.timed_out) << output.stderr_bytes;
  EXPECT_EQ(output.status.code, 101) << output.status.describe() << output.stderr_bytes;
  EXPECT_EQ(output.stderr_bytes.find("warning"), std::string::npos) << output.stderr_bytes;
  EXPECT_FALSE(output.stderr_left_open) << "the guardian held stderr past the grace time";
  // Its stderr closed with the suite's end: the guardian has exited, or is
  // about to.
  for (const DWORD guardian : guardians_of(pid)) {
    // A process entry keeps its parent's id after the parent has exited, so a guardian can still
    // be found here. It may exit between the snapshot and this call; an empty handle therefore
    // passes.
    const process::UniqueHandle process = open_to_watch(guardian);
    EXPECT_TRUE(!process || ::WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0)
        << "the guardian outlived a clean end";
  }
  // Exactly one entry may remain: none would mean the kept home was removed, and more would mean
  // something else was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.homes), fs::directory_iterator()), 1)
      << "the kept home is gone";
}

}  // namespace
