// A tool that writes far more than the suite keeps of one stream, through
// each way the frame reads a tool: the run is read to its end, the case
// fails with a message that names the stream and the bound, the transcript
// says the stream was cut, and the run goes on to its next case.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "fake_tools.hpp"
#include "frame/background.hpp"
#include "frame/line_reader.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case_context.hpp"
#include "harness/run/entry.hpp"

namespace {

using namespace std::chrono_literals;
using test_common::named_case;

void floods_stdout(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("stdout"));
}

void floods_stderr(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("stderr"));
}

void poll_floods_stdout(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll", "stdout"}, "failed to spawn poll");
  frame::wait_for_poll(poll, "failed to wait for poll");
}

// The registration watch reads stderr before the wait does.
void watched_poll_floods_stderr(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll", "stderr"}, "failed to spawn poll");
  poll.time_registration("READY:flood", 500ms);
  frame::wait_for_poll(poll, "failed to wait for poll");
}

// The case reads stdout line by line itself.
void captured_poll_floods_stdout(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll", "stdout"}, "failed to spawn poll");
  const auto captured = std::make_shared<frame::CapturedOutput>();
  std::optional<frame::LineReader> reader;
  reader.emplace(poll.take_stdout(), captured, context.threads());
  // Only a guard against a hang: the capture ends with the stream.
  if (!captured->wait_for_end(120s)) harness::fail("the capture did not end");
  frame::check_captured_kept(poll, *captured);
}

void runs_a_tool_that_ends(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  frame::run_tool(frame::vesk_cmd(home).arg("none"));
}

struct Flood {
  std::string_view name;
  std::string message;
};

constexpr std::string_view tail = " passed the 16 MiB the suite keeps of one stream (`floods.sh ";

TEST(KeptOutput, AFloodFailsItsCaseByNameAndTheRunGoesOn) {
  const std::vector<harness::CaseDesc> cases = {
      named_case("a_floods_stdout", floods_stdout),
      named_case("b_floods_stderr", floods_stderr),
      named_case("c_poll_floods_stdout", poll_floods_stdout),
      named_case("d_watched_poll_floods_stderr", watched_poll_floods_stderr),
      named_case("e_captured_poll_floods_stdout", captured_poll_floods_stdout),
      named_case("f_passes", runs_a_tool_that_ends),
  };
  const Flood floods[] = {
      {"a_floods_stdout", "the tool's stdout" + std::string(tail) + "stdout`)"},
      {"b_floods_stderr", "the tool's stderr" + std::string(tail) + "stderr`)"},
      {"c_poll_floods_stdout", "the tool's stdout" + std::string(tail) + "poll stdout`)"},
      {"d_watched_poll_floods_stderr", "the tool's stderr" + std::string(tail) + "poll stderr`)"},
      {"e_captured_poll_floods_stdout", "the tool's stdout" + std::string(tail) + "poll stdout`)"},
  };
  std::ostringstream out;
  std::ostringstream err;
  const std::string tool = test_common::fake_tool("floods.sh");
  harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  io.tool = tool;
  const std::vector<std::string> args{"--test-threads", "1"};
  const int status = harness::run_harness(args, std::span(cases.data(), cases.size()), io);
  const std::string report = out.str();
  EXPECT_EQ(status, 101) << report << err.str();
  for (const Flood& flood : floods) {
    const std::size_t failed = report.find("thread '" + std::string(flood.name) + "' failed at");
    ASSERT_NE(failed, std::string::npos) << flood.name << '\n' << report;
    const std::size_t message = report.find('\n', failed) + 1;
    EXPECT_EQ(report.compare(message, flood.message.size(), flood.message), 0)
        << flood.name << '\n' << report.substr(message, 300);
  }
  EXPECT_NE(report.find("1 passed; 5 failed"), std::string::npos) << report.substr(0, 4000);
  // The transcript shows the size kept and that more came.
  EXPECT_NE(report.find("(more than 16777216 bytes, the first 4096 shown)"), std::string::npos)
      << report.substr(0, 4000);
}

}  // namespace
