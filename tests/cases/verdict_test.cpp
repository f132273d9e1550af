// The built suite's exit status is the truth about its report: a stdout that
// cannot be written fails the run, a closed stdout ends it as SIGPIPE would
// (its cases ended, its homes gone, its files written), and a signal that
// comes once the report's closing line is out still leaves whole files.

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "junit_schema.hpp"
#include "process_end.hpp"
#include "scratch.hpp"
#include "suite_report.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test's own folder, with tmp/ for the suite's homes.
struct Scratch {
  test_common::Scratch dir{"verdict-test"};
  const fs::path root = dir.path();
  Scratch() { fs::create_directory(root / "tmp"); }
  std::vector<std::string> names() const { return test_common::entry_names(root); }
};

using test_common::read_file;

// Runs `script` under bash with $0 the suite and $1 the scratch folder,
// whose tmp/ is the suite's temporary folder, so its homes are made there.
process::RunOutput run_script(const std::string& script, const Scratch& scratch) {
  return suite_report::run_suite("/bin/bash", {"-c", script, NATIVE_VESK_SUITE, scratch.root},
                                 {{"TMPDIR", (scratch.root / "tmp").string()}});
}

struct FormatRow {
  const char* label;
  const char* options;
};

class FullStdout : public testing::TestWithParam<FormatRow> {};

TEST_P(FullStdout, FailsTheRun) {
  const Scratch scratch;
  const auto run = run_script(std::string("exec \"$0\" native_setup ") + GetParam().options +
                                  " > /dev/full",
                              scratch);
  EXPECT_EQ(run.status.code_or_minus_one(), 101) << run.stderr_bytes;
  EXPECT_NE(run.stderr_bytes.find("error: cannot write the report to stdout: No space left on "
                                  "device\n"),
            std::string::npos)
      << run.stderr_bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FullStdout,
    testing::Values(FormatRow{"pretty", ""}, FormatRow{"terse", "--format terse"},
                    FormatRow{"json", "-Zunstable-options --format json"},
                    FormatRow{"junit", "-Zunstable-options --format junit"}),
    [](const auto& info) { return std::string(info.param.label); });

// With SIGPIPE ignored by whoever started it, a closed stdout is a write
// error like any other. The reader goes after the report's first byte; the
// formats that write as the cases go write again after it.
class ClosedStdoutIgnoringSigpipe : public testing::TestWithParam<FormatRow> {};

TEST_P(ClosedStdoutIgnoringSigpipe, FailsTheRun) {
  const Scratch scratch;
  const auto run = run_script(std::string("(trap '' PIPE; exec \"$0\" native_poll_and_deliver "
                                          "native_setup --test-threads 1 ") +
                                  GetParam().options +
                                  ") | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}",
                              scratch);
  EXPECT_EQ(run.status.code_or_minus_one(), 101) << run.stderr_bytes;
  EXPECT_NE(run.stderr_bytes.find("error: cannot write the report to stdout: Broken pipe\n"),
            std::string::npos)
      << run.stderr_bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ClosedStdoutIgnoringSigpipe,
    testing::Values(FormatRow{"pretty", ""}, FormatRow{"terse", "--format terse"},
                    FormatRow{"json", "-Zunstable-options --format json"}),
    [](const auto& info) { return std::string(info.param.label); });

// `| head -1`: the run stops as a shell expects of it, leaving no process,
// no home and no temporary file, and its report file marks the case the
// closed stdout cut short.
TEST(ClosedStdout, EndsTheRunAsSigpipeAndLeavesNothing) {
  const Scratch scratch;
  const auto run = run_script(
      "\"$0\" native_poll_and_deliver deferred_send_does_not_wake_idle_poll --test-threads 2 "
      "-Zunstable-options --junit-path \"$1/j.xml\" | head -1 > /dev/null; "
      "exit ${PIPESTATUS[0]}",
      scratch);
  EXPECT_EQ(run.status.code_or_minus_one(), 141) << run.stderr_bytes;
  EXPECT_NE(run.stderr_bytes.find("error: test run interrupted by SIGPIPE; cases that did not "
                                  "finish: deferred_send_does_not_wake_idle_poll\n"),
            std::string::npos)
      << run.stderr_bytes;
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"j.xml", "tmp"}));
  EXPECT_TRUE(fs::is_empty(scratch.root / "tmp")) << "a case's home is left";
  EXPECT_TRUE(test_common::none_with_environment_within(
      "HOME=" + (scratch.root / "tmp").string() + '/', 30s))
      << "a tool run is left";
  const std::string document = read_file(scratch.root / "j.xml");
  EXPECT_TRUE(test_common::validate_junit(document).valid) << document;
  EXPECT_NE(document.find("name=\"deferred_send_does_not_wake_idle_poll\" time=\"0.000\"><error "
                          "message=\"interrupted by SIGPIPE\" type=\"unfinished\"/>"),
            std::string::npos)
      << document;
}

// The signal comes while the report files are being written or just after
// the run ended: either way they are whole and no temporary file stays.
TEST(SignalAfterTheLastCase, StillLeavesWholeFiles) {
  const Scratch scratch;
  const auto run = run_script(
      "mkfifo \"$1/out\"; \"$0\" native_setup native_deliver --exact --test-threads 1 "
      "-Zunstable-options "
      "--junit-path \"$1/j.xml\" --json-path \"$1/e.json\" --logfile \"$1/cases.log\" "
      "> \"$1/out\" & suite=$!; "
      "while IFS= read -r line; do case $line in 'test result:'*) kill -TERM $suite;; esac; "
      "done < \"$1/out\"; wait $suite; echo \"status $?\"; rm \"$1/out\"",
      scratch);
  // 143 when the signal found the suite still writing its files, 0 when it
  // had already ended: either way the files are whole.
  EXPECT_TRUE(run.stdout_bytes == "status 143\n" || run.stdout_bytes == "status 0\n")
      << run.stdout_bytes;
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"cases.log", "e.json", "j.xml", "tmp"}));
  const std::string document = read_file(scratch.root / "j.xml");
  EXPECT_TRUE(test_common::validate_junit(document).valid) << document;
  EXPECT_NE(document.find(" tests=\"2\" failures=\"0\" errors=\"0\" "), std::string::npos)
      << document;
  std::istringstream events(read_file(scratch.root / "e.json"));
  std::string last;
  for (std::string line; std::getline(events, line);) last = line;
  EXPECT_EQ(nlohmann::json::parse(last)["event"], "ok") << last;
  // One worker: the cases run, and the log lists them, in the table's order.
  EXPECT_EQ(read_file(scratch.root / "cases.log"), "ok native_deliver\nok native_setup\n");
}

}  // namespace
