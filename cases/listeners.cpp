// Listener lifecycle, listing and sessions: setup and stop, an empty list,
// and the session commands on empty and laid-out homes.
#include <filesystem>
#include <string>
#include <string_view>

#include "cases/cases.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"
#include "files/files.hpp"

namespace cases {

namespace {

// A session command in a home without listeners (not even a ".zem") only has
// to end cleanly; what it prints is its own affair.
void check_session_command_on_empty_home(const harness::CaseContext& context,
                                         std::string_view command, std::string_view run_context,
                                         std::string_view exit_message) {
  // Nothing is laid out in the home before the run, so the command has no listener state to read.
  const auto home = frame::make_home(context);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg(std::string(command)), run_context);
  frame::check_exit(out, 0, exit_message);
}

// The two records share pid, mode, start time and session id. They differ in "vesk_id" and in
// "state", "listener" against "working", so only these two fields can tell the worker from the
// normal listener.
constexpr std::string_view normal_perch_record =
    R"({"vesk_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"listener"})";
constexpr std::string_view worker_perch_record =
    R"({"vesk_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"working"})";

// A listener as the tool lays it out: an empty inbox, the ready marker and
// its info record. The pid names no process the suite ever ran.
void lay_out_perch(const frame::SandboxHome& home, const std::filesystem::path& veskery,
                   std::string_view id, std::string_view info_record) {
  // For the id "testbird" this gives .zem/veskery/testbird, which then holds inbox, ready and
  // info.json. The id has to match the record's "vesk_id", because nothing here compares the two.
  const auto perch = veskery / id;
  // The inbox comes first because its parent is the directory that both files below are written
  // into.
  frame::make_directories(home, perch / "inbox");
  frame::write_file(home, perch / "ready", "");
  frame::write_file(home, perch / "info.json", info_record);
}

}  // namespace

// Setup is judged in three places: the exit code, the confirmation on stderr and the marker left
// on disk.
NATIVE_VESK_CASE(native_setup) {
  const auto home = frame::make_home(context);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("setup").arg("testid"),
                                   "failed to run vesk setup testid");
  frame::check_exit(out, 0, "setup should exit 0");
  frame::check_contains(frame::stderr_text(out), "READY:testid",
                        "setup stderr should contain 'READY:testid', got: {}");
  // Looks at the disk itself, so a tool that printed READY without leaving the marker still fails.
  // The path repeats the layout that lay_out_perch builds by hand; a change of layout has to reach
  // both.
  frame::check(files::entry_exists(home.path() / ".zem/veskery/testid/ready"),
               R"(assertion failed: home.path().join(".zem/veskery/testid/ready").exists())");
}

// Stopping an id that was never set up must be confirmed just like a real stop. The exit code is
// not checked here, unlike in native_stop_all.
NATIVE_VESK_CASE(native_stop_nonexistent) {
  const auto home = frame::make_home(context);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("stop").arg("nosuchid"),
                                   "failed to run vesk stop nosuchid");
  frame::check_contains(frame::stderr_text(out), "STOPPED:nosuchid",
                        "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: {}");
}

// The home has no listeners, so this covers `--all` with nothing to stop. The confirmation then
// carries the word "all" in the place of an id.
NATIVE_VESK_CASE(native_stop_all) {
  const auto home = frame::make_home(context);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("stop").arg("--all"),
                                   "failed to run vesk stop --all");
  frame::check_exit(out, 0, "stop --all should exit 0");
  frame::check_contains(frame::stderr_text(out), "STOPPED:all",
                        "stop_all stderr should contain 'STOPPED:all', got: {}");
}

// The two streams are judged apart: the hint for a human belongs on stderr, while stdout must stay
// empty for whoever reads the list from it.
NATIVE_VESK_CASE(native_list_empty) {
  const auto home = frame::make_home(context);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("list"), "failed to run vesk list");
  frame::check_exit(out, 0, "list empty should exit 0");
  // Zero bytes: even a lone line break is output.
  frame::check(out.stdout_bytes.empty(), "list empty stdout should be empty");
  frame::check_contains(frame::stderr_text(out),
                        "No online listeners. Pass --all to include offline.",
                        "list_empty stderr should contain the LIST-05 hint, got: {}");
}

NATIVE_VESK_CASE(native_cleanup_session_empty) {
  check_session_command_on_empty_home(context, "cleanup-session",
                                      "failed to run vesk cleanup-session",
                                      "cleanup-session empty should exit 0");
}

NATIVE_VESK_CASE(native_session_resume_empty) {
  check_session_command_on_empty_home(context, "session-resume",
                                      "failed to run vesk session-resume",
                                      "session-resume empty should exit 0");
}

// Lays out a normal listener and a worker of the same session by hand, without running setup, and
// expects session-resume to print the first and leave out the second.
NATIVE_VESK_CASE(native_session_resume_skip_worker) {
  const auto home = frame::make_home(context);
  const auto veskery = home.path() / ".zem/veskery";
  frame::make_directories(home, veskery);
  lay_out_perch(home, veskery, "testbird", normal_perch_record);
  lay_out_perch(home, veskery, "testbird-w1", worker_perch_record);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("session-resume").input(""),
                                   "failed to run vesk session-resume");
  // The listing is read from stdout, unlike the READY and STOPPED confirmations, which the other
  // cases look for on stderr.
  const auto listed = frame::stdout_text(out);
  // "testbird" is also the start of "testbird-w1", so a listing with the worker alone would pass
  // this check. Only the check after it rules that out: together they hold for output that has
  // "testbird" and nowhere "testbird-w1".
  frame::check_contains(listed, "testbird",
                        "session-resume should include normal perch 'testbird', got: {}");
  frame::check_not_contains(
      listed, "testbird-w1",
      "session-resume should NOT include worker perch 'testbird-w1', got: {}");
}

}  // namespace cases
