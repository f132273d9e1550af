// The console control path of a run. Windows sends console events on a
// thread of its own to the handler a SignalWatch registers; the console
// cannot be made to send them here (GenerateConsoleCtrlEvent does nothing
// under wine), so the tests call that handler as the console would.
#include "harness/console_control_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "harness/signal_watch.hpp"
#include "harness/stop_request.hpp"

namespace {

using harness::console_control;
using harness::SignalWatch;
using harness::StopRequest;

struct Event {
  DWORD event;
  int cause;
  int status;
  const char* name;
};

class KeyEvent : public testing::TestWithParam<Event> {};

TEST_P(KeyEvent, AsksTheRunToStopAndLetsItEnd) {
  StopRequest stop;
  SignalWatch watch(stop, process::ThreadStarter{});
  EXPECT_TRUE(watch.takes(GetParam().cause));
  // TRUE: handled, the process goes on to end its run.
  EXPECT_EQ(console_control(GetParam().event), TRUE);
  ASSERT_EQ(stop.signal(), GetParam().cause);
  EXPECT_EQ(128 + *stop.signal(), GetParam().status);
  EXPECT_EQ(harness::signal_name(*stop.signal()), GetParam().name);
  // A second key changes nothing: the first one's clean-up is never skipped.
  EXPECT_EQ(console_control(GetParam().event == CTRL_C_EVENT ? CTRL_BREAK_EVENT : CTRL_C_EVENT),
            TRUE);
  EXPECT_EQ(stop.signal(), GetParam().cause);
  EXPECT_EQ(watch.stop(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEvent,
    testing::Values(Event{CTRL_C_EVENT, harness::stop_interrupt, 130, "Ctrl+C"},
                    Event{CTRL_BREAK_EVENT, harness::stop_quit, 131, "Ctrl+Break"}),
    [](const testing::TestParamInfo<Event>& info) {
      return info.param.event == CTRL_C_EVENT ? "CtrlC" : "CtrlBreak";
    });

TEST(ConsoleControl, WithoutAWatchTheSystemsHandlerDecides) {
  EXPECT_EQ(console_control(CTRL_C_EVENT), FALSE);
  StopRequest stop;
  SignalWatch watch(stop, process::ThreadStarter{});
  EXPECT_EQ(watch.stop(), std::nullopt);
  // Stopped: the next handler, in the end the system's, ends the process.
  EXPECT_EQ(console_control(CTRL_C_EVENT), FALSE);
  EXPECT_FALSE(stop.requested());
}

TEST(ConsoleControl, OneWatchAtATime) {
  StopRequest first;
  StopRequest second;
  SignalWatch watch(first, process::ThreadStarter{});
  EXPECT_THROW((SignalWatch(second, process::ThreadStarter{})), std::system_error);
  EXPECT_EQ(console_control(CTRL_C_EVENT), TRUE);
  EXPECT_TRUE(first.requested());
  EXPECT_FALSE(second.requested());
  EXPECT_EQ(watch.stop(), std::nullopt);
  // The watch gone, a new one may start.
  SignalWatch next(second, process::ThreadStarter{});
  EXPECT_EQ(console_control(CTRL_BREAK_EVENT), TRUE);
  EXPECT_EQ(second.signal(), harness::stop_quit);
}

// Closing the console: the system ends the process once the handler returns,
// so the handler keeps the process until the run has exited with its own
// status (129); here the test's process exit ends the parked thread.
TEST(ConsoleControl, ClosingTheConsoleStopsTheRunAndHoldsTheProcess) {
  StopRequest stop;
  SignalWatch watch(stop, process::ThreadStarter{});
  std::thread([] { console_control(CTRL_CLOSE_EVENT); }).detach();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stop.requested() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(stop.signal(), harness::stop_hangup);
  EXPECT_EQ(128 + *stop.signal(), 129);
  // The run can still end while the handler waits: the slot is not held.
  EXPECT_EQ(watch.stop(), std::nullopt);
  EXPECT_EQ(harness::signal_name(harness::stop_terminate), "logoff or shutdown");
}

TEST(ConsoleControl, AnEventItDoesNotKnowIsLeftToTheSystem) {
  StopRequest stop;
  SignalWatch watch(stop, process::ThreadStarter{});
  EXPECT_EQ(console_control(42), FALSE);
  EXPECT_FALSE(stop.requested());
}

}  // namespace
