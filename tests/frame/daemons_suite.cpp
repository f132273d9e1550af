// A suite of one case whose tool leaves 60 daemons in sessions of their own,
// known as the case's only by the home they keep; the descriptor pressure
// test runs it under a small descriptor limit.
#include <array>
#include <string>

#include "case_table.hpp"
#include "fake_tools.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/harness.hpp"

namespace {

void leaves_daemons(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("setup"));
}

const std::array table{test_common::named_case("leaves_daemons", leaves_daemons)};

}  // namespace

int main(int argc, char** argv) {
  return harness::run(argc, argv, table, test_common::fake_tool("starts_daemons.sh"));
}
