// The registration watch of a background poll: it reads the poll's stderr
// in blocks, so a poll that writes much before its READY line is timed as
// it is, and the case still sees the stream byte for byte; a READY line
// without a newline counts, and the poll's end is stamped when it came.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_table.hpp"
#include "fake_tools.hpp"
#include "frame/background.hpp"
#include "frame/sandbox_home.hpp"
#include "harness/case/case_context.hpp"
#include "harness/run/entry.hpp"
#include "linux_units.hpp"

namespace {

using namespace std::chrono_literals;
using test_common::named_case;

constexpr std::chrono::milliseconds settle{500};

struct HarnessRun {
  int status = -1;
  std::string out;
  std::string err;
};

HarnessRun run_with_fake_poll(const harness::CaseDesc& desc) {
  std::ostringstream out;
  std::ostringstream err;
  const std::string tool = test_common::fake_tool("chatty_poll.sh");
  harness::IoContext io{out, err, [](std::string_view) { return std::nullopt; }};
  io.tool = tool;
  const std::vector<std::string> args{"--test-threads", "1"};
  const int status = harness::run_harness(args, std::span(&desc, 1), io);
  return {status, out.str(), err.str()};
}

// What the case saw, for the test to look at once the run is over.
std::mutex watch_seen_lock;
std::vector<std::string> poll_args;
std::string seen_stderr;
std::optional<double> seen_registration;

void times_a_chatty_poll(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  std::vector<std::string> args;
  {
    std::lock_guard guard(watch_seen_lock);
    args = poll_args;
  }
  auto poll = frame::spawn_poll(home, args, "failed to spawn poll");
  poll.time_registration("READY:p2ptest", settle);
  frame::fixed_wait(context, settle, "for the poll to register");
  const auto output = frame::wait_for_poll(poll, "failed to wait for poll");
  std::lock_guard guard(watch_seen_lock);
  seen_stderr = output.stderr_bytes;
  for (const harness::Margin& margin : context.resources()->margins()) {
    if (margin.step == "registered") seen_registration = margin.used.count();
  }
}

struct Chatter {
  std::string label;
  std::size_t before;
  std::size_t after;
};

class ChattyPoll : public testing::TestWithParam<Chatter> {};

// A machine slowed past half of the settle time could earn a warning (or
// miss the registration) in earnest, so such a run is tried again; a warning
// every time is the watch's own slowness.
TEST_P(ChattyPoll, IsTimedWithoutWarningAndItsStderrReachesTheCaseWhole) {
  const Chatter& row = GetParam();
  const std::string expected =
      std::string(row.before, 'x') + "READY:p2ptest\n" + std::string(row.after, 'y');
  HarnessRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    {
      std::lock_guard guard(watch_seen_lock);
      poll_args = {"poll", std::to_string(row.before), std::to_string(row.after)};
      seen_stderr.clear();
      seen_registration.reset();
    }
    run = run_with_fake_poll(named_case("times_a_chatty_poll", times_a_chatty_poll));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::lock_guard guard(watch_seen_lock);
    EXPECT_EQ(seen_stderr.size(), expected.size());
    EXPECT_TRUE(seen_stderr == expected) << "the case's stderr differs from what the poll wrote";
    if (seen_registration && run.err.find("warning:") == std::string::npos) {
      RecordProperty("registered_after_s", std::to_string(*seen_registration));
      return;
    }
  }
  ADD_FAILURE() << "late or no registration in every attempt:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChattyPoll,
                         testing::Values(Chatter{"sixty_kib_before", 60 << 10, 70000},
                                         Chatter{"one_mib_before", 1 << 20, 70000}),
                         [](const auto& info) { return info.param.label; });

void poll_says_ready_without_newline(const harness::CaseContext& context) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll", "0", "0", "unended"}, "failed to spawn poll");
  poll.time_registration("READY:p2ptest", settle);
  // Its end is seen before the wait begins; the transcript must stamp it
  // then, not when the case collects it after the wait.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!poll.exit_seen() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  frame::fixed_wait(context, 300ms, "with the poll ended");
  frame::wait_for_poll(poll, "failed to wait for poll");
  harness::fail("the transcript is to be read");
}

double stamp_before(const std::string& text, const std::string& what) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex("at \\+([0-9.]+) s: " + what))) return -1;
  return std::stod(found[1]);
}

TEST(ReadyWithoutNewline, IsTimedAndTheEndKeepsItsOwnMoment) {
  if constexpr (!test_common::linux_units) GTEST_SKIP() << test_common::no_exit_watch;
  const HarnessRun run = run_with_fake_poll(
      named_case("poll_says_ready_without_newline", poll_says_ready_without_newline));
  EXPECT_EQ(run.status, 101);
  EXPECT_NE(run.out.find("its stderr said READY:p2ptest: registered "), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("had not said"), std::string::npos) << run.out;
  const double ended = stamp_before(run.out, "exit code 0");
  const double waited = stamp_before(run.out, "waits 0.30 s");
  ASSERT_GE(ended, 0) << run.out;
  ASSERT_GE(waited, 0) << run.out;
  EXPECT_LE(ended, waited) << run.out;
  EXPECT_NE(run.out.find("#   READY:p2ptest\n"), std::string::npos) << run.out;
}

}  // namespace
