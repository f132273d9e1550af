// A suite for the Windows guardian tests, its tool the process layer's
// Windows fake tool: one case makes a home and runs a tool that records its
// process id and home (in the file $GUARDIAN_TEST_RECORD) and never ends,
// one makes a home, waits until the test makes that file and fails.
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/harness.hpp"
#include "tests/common/scratch.hpp"
#include "windows_run.hpp"

namespace {

using harness_test::named;

void hangs_in_a_run(const harness::CaseContext& context) {
  harness_test::record_and_hang(context, "GUARDIAN_TEST_RECORD");
}

void fails_with_a_home_when_let_go(const harness::CaseContext& context) {
  const auto record = context.environment().find("GUARDIAN_TEST_RECORD");
  if (!record) harness::fail("the run's environment names no record file");
  const auto home = frame::make_home(context);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(test_common::from_utf8(*record)) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  harness::fail("fails on purpose");
}

const std::array table{named("hangs_in_a_run", hangs_in_a_run),
                       named("fails_with_a_home_when_let_go", fails_with_a_home_when_let_go)};

}  // namespace

int main(int argc, char** argv) {
  return harness::run(argc, argv, table, harness_test::windows_fake_tool());
}
