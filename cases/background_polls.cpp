// Polls kept running in the background: one that receives a delivery, and
// one that a deferred send must leave waiting until a normal send wakes it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "cases/cases.hpp"
#include "frame/background.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "harness/case/case.hpp"

namespace cases {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds settle_time{500};
constexpr milliseconds quiet_window{1500};
constexpr milliseconds wake_deadline{2000};
constexpr milliseconds probe_interval{100};

using frame::CapturedOutput;

bool holds(const std::string& text, std::string_view needle) {
  return text.find(needle) != std::string::npos;
}

// Each probe is noted in the case's transcript: what the case saw, and when.
std::optional<process::ExitStatus> probe(frame::BackgroundTool& poll) {
  std::optional<process::ExitStatus> status;
  try {
    status = poll.process.try_wait();
  } catch (const std::system_error& e) {
    poll.record.note("probe failed: " + e.code().message(), /*timed=*/true);
    harness::fail("try_wait failed: " + e.code().message());
  }
  poll.record.note(status ? "probe: ended, " + status->describe() : "probe: still running",
                   /*timed=*/true);
  return status;
}

// The poll's stdout as the case has read it by now, in the transcript.
void note_captured(frame::BackgroundTool& poll, const CapturedOutput& captured) {
  poll.record.note("stdout read so far: " + frame::quoted(captured.copy()));
}

void send(const frame::SandboxHome& home, bool deferred) {
  auto invocation = frame::vesk_cmd(home).arg("send").arg("parent").arg("notifier");
  if (deferred) invocation.arg("--deferred");
  invocation.input(deferred ? "DEFERRED_NOTICE\n" : "REAL_MESSAGE\n");
  const auto out =
      frame::run_tool(invocation, deferred ? "vesk send --deferred failed" : "vesk send failed");
  frame::check_exit(out, 0,
                    deferred ? "vesk send --deferred should exit 0; stderr: {}"
                             : "vesk send (normal) should exit 0; stderr: {}",
                    frame::stderr_text(out));
}

// After the quiet window the poll must still be waiting and must not have
// handed out the deferred message.
void check_still_quiet(frame::BackgroundTool& poll, const CapturedOutput& captured) {
  frame::check_captured_kept(poll, captured);
  if (const auto status = probe(poll)) {
    harness::fail("poll child exited early after deferred send (status: " + status->describe() +
                  "); stdout captured: " + frame::quoted(captured.copy()));
  }
  const std::string seen = captured.copy();
  if (holds(seen, "DEFERRED_NOTICE")) {
    harness::fail("deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: " +
                  frame::quoted(seen));
  }
}

// True when the poll ended successfully before `deadline`. There is no last
// probe after the deadline: an end that falls after it counts as none.
bool woke_in_time(frame::BackgroundTool& poll, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (const auto status = probe(poll)) {
      if (status->code == 0) return true;
      harness::fail("poll should exit successfully; got: " + status->describe());
    }
    std::this_thread::sleep_for(probe_interval);
  }
  return false;
}

// Every other failure path ends the poll too, when the case drops it; here
// the kill comes before the message, so the message shows what was captured
// up to the kill.
[[noreturn]] void fail_not_woken(frame::BackgroundTool& poll, const CapturedOutput& captured) {
  poll.process.kill();
  try {
    poll.record.note("killed after the deadline; " + poll.process.wait().describe(),
                     /*timed=*/true);
  } catch (const std::system_error&) {
    // Whatever the wait reports, the missed wake is the outcome.
  }
  note_captured(poll, captured);
  frame::check_captured_kept(poll, captured);
  harness::fail("normal send did not wake poll within 2 s; captured stdout: " +
                frame::quoted(captured.copy()));
}

// The poll has ended, so its stdout ends too, unless a process it left
// behind holds it: that one gets the grace time of any run, then its group
// is killed and the case fails.
void wait_for_stdout_end(frame::BackgroundTool& poll, const CapturedOutput& captured) {
  if (captured.wait_for_end(process::default_output_grace)) return;
  poll.process.kill();
  harness::fail(poll.command + " exited but left a process holding its standard output open");
}

void check_drained(frame::BackgroundTool& poll, const CapturedOutput& captured) {
  frame::check_captured_kept(poll, captured);
  const std::string seen = captured.copy();
  if (!holds(seen, "REAL_MESSAGE")) {
    harness::fail("poll must deliver REAL_MESSAGE on normal send; got: " + frame::quoted(seen));
  }
  if (!holds(seen, "DEFERRED_NOTICE")) {
    harness::fail("on wake, poll should drain all messages incl. deferred; got: " +
                  frame::quoted(seen));
  }
}

}  // namespace

NATIVE_VESK_CASE(deferred_send_does_not_wake_idle_poll) {
  const auto home = frame::make_home(context);
  auto poll = frame::spawn_poll(home, {"poll", "parent", "--setup", "--once"},
                                "failed to spawn poll parent");
  poll.time_registration("READY:parent", settle_time);
  process::OwnedHandle poll_stdout = poll.take_stdout();
  if (!poll_stdout) harness::fail("poll stdout missing");
  const auto captured = std::make_shared<CapturedOutput>();
  // Declared after the poll, so that on every failure path the reader stops
  // first and the poll is then killed and reaped as it is dropped.
  std::optional<frame::LineReader> reader;
  try {
    reader.emplace(std::move(poll_stdout), captured, context.threads());
  } catch (const std::system_error& e) {
    frame::fail_with_error("failed to spawn thread", e.code());
  }

  frame::fixed_wait(context, settle_time, "for the poll to register and start waiting");
  send(home, /*deferred=*/true);
  frame::fixed_wait(context, quiet_window, "for a wake the deferred send must not cause");
  check_still_quiet(poll, *captured);

  send(home, /*deferred=*/false);
  const auto wake_from = Clock::now();
  if (!woke_in_time(poll, wake_from + wake_deadline)) fail_not_woken(poll, *captured);
  poll.note_wake(wake_from, wake_deadline);
  wait_for_stdout_end(poll, *captured);
  note_captured(poll, *captured);
  check_drained(poll, *captured);
}

NATIVE_VESK_CASE(native_poll_and_deliver) {
  const auto home = frame::make_home(context);
  auto poll =
      frame::spawn_poll(home, {"poll", "p2ptest", "--setup", "--once"}, "failed to spawn poll");
  // Time alone lets the poll register its listener and start waiting; the
  // watch only times its READY line.
  poll.time_registration("READY:p2ptest", settle_time);
  frame::fixed_wait(context, settle_time, "for the poll to register and start waiting");
  const auto delivered = frame::run_tool(
      frame::vesk_cmd(home).arg("deliver").arg("p2ptest").arg("sender").input("hello via tcp\n"),
      "deliver failed");
  frame::check_contains(frame::stderr_text(delivered), "SENT:p2ptest",
                        "deliver should confirm SENT:p2ptest, got: {}");
  const auto polled = frame::wait_for_poll(poll, "failed to wait for poll");
  frame::check_contains(frame::stdout_text(polled), "hello via tcp",
                        "poll should have received the message, got stdout: {}");
}

}  // namespace cases
