// A suite for the tests of what a run does when the system refuses it
// something (a thread, memory) or holds it stopped. Its tool records the
// pids of what it starts in $FRAME_TEST_PID_DIR.
#include <array>
#include <chrono>
#include <string>

#include "case_table.hpp"
#include "fake_tools.hpp"
#include "frame/background.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/harness.hpp"

namespace {

using test_common::named_case;

// A poll whose stderr a thread of the case reads; the poll never ends by
// itself, so the case's end must end it.
void reads_a_poll(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll"}, "failed to spawn poll");
  poll.time_registration("READY:limits", std::chrono::seconds(1));
}

void runs_the_tool(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("setup"));
}

// Runs the tool until the test lets it go.
void waits_for_the_test(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("wait"));
}

const std::array table{named_case("reads_a_poll", reads_a_poll),
                       named_case("runs_the_tool", runs_the_tool),
                       named_case("waits_for_the_test", waits_for_the_test)};

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = test_common::fake_tool("limits_tool.sh");
  return harness::run(argc, argv, table, tool);
}
