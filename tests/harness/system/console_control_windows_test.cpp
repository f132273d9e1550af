// The console control path of a run. Windows sends console events on a
// thread of its own to the handler a SignalWatch registers; the console
// cannot be made to send them here (GenerateConsoleCtrlEvent does nothing
// under wine), so the tests call that handler as the console would. The
// events after which the system ends the process hold the handler's thread
// until it ends: those are raised in a process of their own
// (console_close_windows_test.cpp).
#include "harness/system/console_control_windows.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "harness/system/signal_watch.hpp"
#include "harness/system/stop_request.hpp"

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
  // Stopped: the next handler, in the end the system's, ends the process;
  // one that would hold the process for the run does not wait for it.
  EXPECT_EQ(console_control(CTRL_C_EVENT), FALSE);
  EXPECT_EQ(console_control(CTRL_CLOSE_EVENT), FALSE);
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

TEST(ConsoleControl, AnEventItDoesNotKnowIsLeftToTheSystem) {
  StopRequest stop;
  SignalWatch watch(stop, process::ThreadStarter{});
  EXPECT_EQ(console_control(42), FALSE);
  EXPECT_FALSE(stop.requested());
}

}  // namespace
