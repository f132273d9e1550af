// Ctrl+C in the middle of a real run on Windows. The console cannot be made
// to send the event here (GenerateConsoleCtrlEvent does nothing under wine),
// so, while a case waits on a tool that never ends, the test calls the
// handler the run registered with SetConsoleCtrlHandler, as the console
// would; everything after that is the run's own doing: the tool ended, the
// home removed, the case reported unfinished, the report files whole and the
// status a shell expects of an interrupt.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/case/case.hpp"
#include "harness/system/console_control_windows.hpp"
#include "harness/run/entry.hpp"
#include "harness/system/host.hpp"
#include "process/environment.hpp"
#include "process/unique_handle_windows.hpp"
#include "tests/common/scratch.hpp"
#include "windows_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness_test::named;
using harness_test::Record;
using test_common::read_file;
using test_common::Scratch;
using test_common::utf8;
using harness_test::wait_for_record;

// Where the hanging case's tool records itself; set in the run's environment.
constexpr std::string_view record_variable = "INTERRUPT_TEST_RECORD";

void passes(const harness::CaseContext&) {}

void hangs_in_a_run(const harness::CaseContext& context) {
  harness_test::record_and_hang(context, record_variable);
}

void waits_its_turn(const harness::CaseContext&) {}

// One worker: the first case passes, the second hangs until it is ended and
// the third never gets its turn.
const std::array table{named("a_passes", passes), named("hangs_in_a_run", hangs_in_a_run),
                       named("waits_its_turn", waits_its_turn)};

// What the stand-in for the console saw and did while the run went on.
struct Interruption {
  std::optional<Record> record;
  process::UniqueHandle tool;
  DWORD open_error = 0;
  BOOL handled = FALSE;
};

TEST(InterruptOnWindows, CtrlCEndsTheRunningCaseItsToolAndTheRun) {
  const Scratch scratch("interrupt-windows");
  const fs::path record = scratch.path() / "record";
  const fs::path junit = scratch.path() / "report.xml";
  const fs::path events = scratch.path() / "events.json";

  std::ostringstream out;
  std::ostringstream err;
  harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  io.take_signals = true;
  const std::string tool = harness_test::windows_fake_tool();
  io.tool = tool;
  const process::Environment own(harness::own_environment());
  io.environment =
      process::Environment(own.with({{std::string(record_variable), utf8(record)}}, {}));
  const std::vector<std::string> args{"--test-threads", "1",         "-Zunstable-options",
                                      "--junit-path",   utf8(junit), "--json-path",
                                      utf8(events)};

  // The console's part: once the tool runs (and so the run's handler is in
  // place), Ctrl+C. The tool's handle is taken first, so that its end can be
  // seen whatever becomes of its id.
  Interruption seen;
  std::thread console([&seen, &record] {
    seen.record = wait_for_record(record, 60s);
    if (seen.record) {
      seen.tool.reset(
          ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, seen.record->pid));
      if (!seen.tool) seen.open_error = ::GetLastError();
    }
    seen.handled = harness::console_control(CTRL_C_EVENT);
  });
  const int status = harness::run_harness(args, table, io);
  console.join();

  ASSERT_TRUE(seen.record) << "the tool never recorded itself\n" << out.str() << err.str();
  ASSERT_TRUE(seen.tool) << "cannot open the tool's process: " << seen.open_error;
  EXPECT_EQ(seen.handled, TRUE);
  EXPECT_EQ(status, 130) << out.str() << err.str();
  EXPECT_NE(err.str().find("error: test run interrupted by Ctrl+C; cases that did not finish: "
                           "hangs_in_a_run\n"),
            std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find("test a_passes ... ok"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("waits_its_turn"), std::string::npos) << "never started\n" << out.str();

  // The tool was ended with its case, and the case's home removed.
  EXPECT_EQ(::WaitForSingleObject(seen.tool.get(), 30000), WAIT_OBJECT_0) << "the tool is left";
  EXPECT_FALSE(fs::exists(seen.record->home)) << seen.record->home;

  // The report files a pipeline asked for are in place and whole, the
  // unfinished case marked as such and the case that never started not run.
  const std::string document = read_file(junit);
  EXPECT_TRUE(document.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"))
      << document;
  EXPECT_TRUE(document.ends_with("  </testsuite>\n</testsuites>\n")) << document;
  EXPECT_NE(document.find(" tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"1\" "),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("name=\"hangs_in_a_run\" time=\"0.000\"><error message=\"interrupted "
                          "by Ctrl+C\" type=\"unfinished\"/>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("name=\"waits_its_turn\" time=\"0.000\"><skipped message=\"not run: "
                          "the run was interrupted by Ctrl+C\"/>"),
            std::string::npos)
      << document;

  const std::string json = read_file(events);
  std::vector<nlohmann::json> lines;
  std::istringstream stream(json);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false));
    EXPECT_FALSE(lines.back().is_discarded()) << line;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(json.ends_with("\n")) << json;
  ASSERT_TRUE(lines.back().is_object()) << json;
  EXPECT_EQ(lines.back().value("reason", ""), "interrupted by Ctrl+C") << json;
  EXPECT_NE(
      json.find(
          R"("name": "hangs_in_a_run", "event": "failed", "reason": "interrupted by Ctrl+C")"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("name": "waits_its_turn", "event": "not_run", "reason": "not run: )"
                      R"(the run was interrupted by Ctrl+C")"),
            std::string::npos)
      << json;

  // Nothing else in the folder: no report left under a temporary name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    names.push_back(utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"events.json", "record", "report.xml"}));
}

}  // namespace
