// A suite for the guardian tests: one case hangs beside a background poll
// (its tool leaves a sleep in its group and one in a session of its own,
// recording their pids in $FRAME_TEST_PID_DIR), one makes a home and
// passes, one makes a home and fails. Built a second time with GUARDIAN_REFUSED, where the guardian
// cannot start.
#include <array>
#include <memory>
#include <string>

#include "case_table.hpp"
#include "fake_tools.hpp"
#include "frame/background.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/harness.hpp"

namespace {

using test_common::named_case;

void hangs_beside_a_poll(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll"}, "failed to spawn poll");
  frame::run_tool(frame::vesk_cmd(home).arg("send"));
}

void makes_a_home(const harness::CaseContext& context) { frame::make_home(context); }

void fails_with_a_home(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  harness::fail("fails on purpose");
}

const std::array table{named_case("hangs_beside_a_poll", hangs_beside_a_poll),
                       named_case("makes_a_home", makes_a_home),
                       named_case("fails_with_a_home", fails_with_a_home)};

#ifdef GUARDIAN_REFUSED
harness::GuardianStart refused(const process::Environment&, harness::GuardianLink::Notice) {
  return {std::make_unique<harness::GuardianLink>(), "refused by the test"};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = test_common::fake_tool("records_pids_and_waits.sh");
#ifdef GUARDIAN_REFUSED
  return harness::run(argc, argv, table, tool, true, refused);
#else
  return harness::run(argc, argv, table, tool);
#endif
}
