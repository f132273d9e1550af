// Console events as the system delivers them: on a thread it starts in the
// process on its own control routine (kernelbase's CtrlRoutine), which holds
// the console's lock while the handlers run, so that SetConsoleCtrlHandler
// waits for every handler under way. The probe suite raises the event from
// inside itself in the middle of a case that waits on a tool that never
// ends; each run is a child process of the test, bounded by a hang guard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "probe_suite_windows.hpp"
#include "process/unique_handle_windows.hpp"
#include "tests/common/scratch.hpp"
#include "windows_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness_test::ProbeChild;
using harness_test::ProbeEnd;
using test_common::Scratch;

constexpr auto hang_guard = 120s;

constexpr const char* no_routine =
    "the system has no control routine to raise a console event with (kernelbase's "
    "CtrlRoutine): the console's own delivery cannot be tested here";

struct Event {
  DWORD event;
  DWORD status;
  const char* name;
  const char* label;
};

void PrintTo(const Event& event, std::ostream* out) { *out << event.label; }

class ConsoleEventOnWindows : public testing::TestWithParam<Event> {};

TEST_P(ConsoleEventOnWindows, EndsTheRunWithItsStatus) {
  const Event& event = GetParam();
  const Scratch scratch("console-event");
  const auto record_path = scratch.path() / "record";
  const auto go = scratch.path() / "go";
  const auto junit = scratch.path() / "report.xml";
  ProbeChild probe(scratch.path(),
                   {L"--test-threads", L"1", L"-Zunstable-options", L"--junit-path",
                    junit.wstring(), L"--exact", L"hangs_in_a_run", L"waits_its_turn"},
                   {{L"PROBE_RECORD", record_path.wstring()},
                    {L"PROBE_GO", go.wstring()},
                    {L"PROBE_EVENT", std::to_wstring(event.event)}});
  const auto record =
      harness_test::wait_for_record(record_path, hang_guard, [&probe] { return probe.running(); });
  if (!record) {
    const ProbeEnd early = probe.finish(hang_guard);
    if (early.status == harness_test::probe_no_routine) GTEST_SKIP() << no_routine;
    FAIL() << "the tool never recorded itself (status " << early.status << ")\n" << early.err;
  }
  // Taken before the event, so that the tool's end is seen whatever becomes
  // of its id.
  const process::UniqueHandle tool(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record->pid));
  ASSERT_TRUE(tool) << "cannot open the tool's process: " << ::GetLastError();
  test_common::write_file(go, "");
  probe.mark();
  const ProbeEnd end = probe.finish(hang_guard);
  ASSERT_TRUE(end.ended) << "the run was still going " << end.elapsed.count() << " s after "
                         << event.name << "\n"
                         << end.err;
  // Not asserted (a loaded machine is slow): the system gives a closing
  // console's process some 5 s.
  std::cout << "[ measured ] ended " << end.elapsed.count() << " s after " << event.name << '\n';
  EXPECT_EQ(end.status, event.status) << end.err;
  EXPECT_NE(end.err.find(std::string("error: test run interrupted by ") + event.name +
                         "; cases that did not finish: hangs_in_a_run\n"),
            std::string::npos)
      << end.err;
  EXPECT_EQ(::WaitForSingleObject(tool.get(), 30000), WAIT_OBJECT_0) << "the tool is left";
  EXPECT_FALSE(fs::exists(record->home)) << record->home;
  std::string name_in_xml;
  for (const char* letter = event.name; *letter != '\0'; ++letter) {
    name_in_xml += *letter == '\'' ? std::string("&apos;") : std::string(1, *letter);
  }
  const std::string document = test_common::read_file(junit);
  EXPECT_TRUE(document.ends_with("  </testsuite>\n</testsuites>\n")) << document;
  EXPECT_NE(
      document.find("name=\"hangs_in_a_run\" time=\"0.000\"><error message=\"interrupted by " +
                    name_in_xml + "\" type=\"unfinished\"/>"),
      std::string::npos)
      << document;
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEventOnWindows,
    testing::Values(Event{CTRL_C_EVENT, 130, "Ctrl+C", "CtrlC"},
                    Event{CTRL_BREAK_EVENT, 131, "Ctrl+Break", "CtrlBreak"},
                    Event{CTRL_CLOSE_EVENT, 129, "the console's closing", "Close"},
                    Event{CTRL_LOGOFF_EVENT, 143, "logoff or shutdown", "Logoff"},
                    Event{CTRL_SHUTDOWN_EVENT, 143, "logoff or shutdown", "Shutdown"}),
    [](const testing::TestParamInfo<Event>& info) { return info.param.label; });

// The closing console's handler holds the system's thread, and with it the
// console's lock, until the process ends: the watch stops all the same, and
// a handler called after that is not held.
TEST(ConsoleCloseOnWindows, TheWatchStopsWhileTheHandlerHoldsTheSystemsThread) {
  const Scratch scratch("console-held");
  ProbeChild probe(scratch.path(), {}, {{L"PROBE_WATCH", L"held"}});
  const ProbeEnd end = probe.finish(hang_guard);
  if (end.status == harness_test::probe_no_routine) GTEST_SKIP() << no_routine;
  ASSERT_TRUE(end.ended) << "stopping the watch waited for the handler under way\n"
                         << end.out << end.err;
  EXPECT_EQ(end.status, 129U) << end.err;
  EXPECT_EQ(end.out, "watch stopped: ok\nlate handler: FALSE\n") << end.err;
}

}  // namespace
