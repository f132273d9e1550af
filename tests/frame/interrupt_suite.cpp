// A suite whose tool never ends, for the interrupt tests. Run with two
// workers: two cases hang in runs of the tool (one beside a background poll)
// and the third never gets its turn. The tool records the pids of what it
// starts in $FRAME_TEST_PID_DIR.
#include <array>
#include <string>

#include "case_table.hpp"
#include "fake_tools.hpp"
#include "frame/background.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/harness.hpp"

namespace {

using test_common::named_case;

void hangs_in_a_run(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("setup"));
}

void hangs_beside_a_poll(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll"}, "failed to spawn poll");
  frame::run_tool(frame::vesk_cmd(home).arg("send"));
}

void waits_its_turn(const harness::CaseContext&) {}

const std::array table{named_case("hangs_beside_a_poll", hangs_beside_a_poll),
                       named_case("hangs_in_a_run", hangs_in_a_run),
                       named_case("waits_its_turn", waits_its_turn)};

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = test_common::fake_tool("records_pids_and_waits.sh");
  return harness::run(argc, argv, table, tool);
}
