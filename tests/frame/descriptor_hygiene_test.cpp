// Regression test for descriptor leaks across a whole run: pipes of tool runs,
// pidfds, homes' directory handles and the harness's own must all be closed
// by the time the run is over, whichever way each case ended; and a tool run
// is handed 0, 1 and 2 only, never the logfile or what the suite inherited.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "case_table.hpp"
#include "fake_cmd.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/run/entry.hpp"
#include "process/group.hpp"

namespace {

using test_common::named_case;

using test_common::fake_cmd;
using test_common::fake_tool;

std::set<std::string> open_descriptors() {
  std::set<std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(entry.path().filename().string());
  }
  return fds;
}

void passes_after_runs(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  for (int run = 0; run < 3; ++run) {
    const auto output = frame::run_tool(fake_cmd(home, "echo_input.sh").input("x"));
    frame::check_exit(output, 0, "echo_input should exit 0");
  }
}

void fails_a_check(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  const auto output = frame::run_tool(fake_cmd(home, "killed_by_signal.sh"));
  frame::check_exit(output, 0, "killed tool should exit 0");
}

void fails_to_start(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(fake_cmd(home, "does_not_exist.sh"), "failed to run the missing tool");
}

void leaves_output_held(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(fake_cmd(home, "leaves_sleep_holding_stdout.sh"));
}

void leaves_a_sleeper(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(fake_cmd(home, "leaves_sleep_running.sh"));
}

// ls lists its own handle on the listing last: 3 when nothing else leaked.
void hands_only_standard_streams(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  const auto output = frame::run_tool(fake_cmd(home, "lists_descriptors.sh"));
  if (output.stdout_bytes != "0\n1\n2\n3\n") {
    harness::fail("the tool was handed more than 0, 1 and 2:\n" + output.stdout_bytes);
  }
}

TEST(DescriptorHygiene, ARunOfManyCasesOnSeveralWorkersLeavesNoDescriptorOpen) {
  const harness::CaseDesc table[] = {
      named_case("a1", passes_after_runs),
      named_case("a2", fails_a_check),
      named_case("a3", fails_to_start),
      named_case("a4", leaves_output_held),
      named_case("a5", leaves_a_sleeper),
      named_case("b1", passes_after_runs),
      named_case("b2", fails_a_check),
      named_case("b3", fails_to_start),
      named_case("b4", leaves_output_held),
      named_case("b5", leaves_a_sleeper),
      named_case("c1", passes_after_runs),
      named_case("c2", passes_after_runs),
      named_case("d1", hands_only_standard_streams),
      named_case("d2", hands_only_standard_streams),
  };
  const std::string logfile =
      (std::filesystem::temp_directory_path() / ("hygiene-" + std::to_string(::getpid()) + ".log"))
          .string();
  // Handed down without close-on-exec, as a caller's descriptor can be.
  const int inherited = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 0);
  // As the suite's entry does at its start (nothing where every start
  // closes them).
  process::close_inherited_on_exec();
  const std::set<std::string> before = open_descriptors();
  std::ostringstream out;
  std::ostringstream err;
  const harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  const int status =
      harness::run_harness({{"--test-threads", "4", "--logfile", logfile}}, table, io);
  EXPECT_EQ(status, 101) << out.str();
  EXPECT_NE(out.str().find("8 passed; 6 failed"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("test d1 ... ok"), std::string::npos) << out.str();
  EXPECT_EQ(open_descriptors(), before);
  ::close(inherited);
  std::filesystem::remove(logfile);
}

}  // namespace
