#include <filesystem>
#include <string_view>

#include "cases/cases.hpp"
#include "frame/fixture_files.hpp"
#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

namespace {

// A session command in a home without listeners (not even a ".zem") only has
// to end cleanly; what it prints is its own affair.
void check_session_command_on_empty_home(std::string_view command, std::string_view context,
                                         std::string_view exit_message) {
  const auto home = frame::make_home();
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg(std::string(command)), context);
  frame::check_exit(out, 0, exit_message);
}

constexpr std::string_view normal_perch_record =
    R"({"vesk_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"listener"})";
constexpr std::string_view worker_perch_record =
    R"({"vesk_id":"testbird-w1","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"working"})";

// A listener as the tool lays it out: an empty inbox, the ready marker and
// its info record. The pid names no process the suite ever ran.
void lay_out_perch(const std::filesystem::path& veskery, std::string_view id,
                   std::string_view info_record) {
  const auto perch = veskery / id;
  frame::make_directories(perch / "inbox");
  frame::write_file(perch / "ready", "");
  frame::write_file(perch / "info.json", info_record);
}

}  // namespace

void native_cleanup_session_empty() {
  check_session_command_on_empty_home("cleanup-session", "failed to run vesk cleanup-session",
                                      "cleanup-session empty should exit 0");
}

void native_session_resume_empty() {
  check_session_command_on_empty_home("session-resume", "failed to run vesk session-resume",
                                      "session-resume empty should exit 0");
}

void native_session_resume_skip_worker() {
  const auto home = frame::make_home();
  const auto veskery = home.path() / ".zem/veskery";
  frame::make_directories(veskery);
  lay_out_perch(veskery, "testbird", normal_perch_record);
  lay_out_perch(veskery, "testbird-w1", worker_perch_record);
  const auto out = frame::run_tool(frame::vesk_cmd(home).arg("session-resume").input(""),
                                   "failed to run vesk session-resume");
  const auto listed = frame::stdout_text(out);
  frame::check_contains(listed, "testbird",
                        "session-resume should include normal perch 'testbird', got: {}");
  frame::check_not_contains(listed, "testbird-w1",
                            "session-resume should NOT include worker perch 'testbird-w1', got: {}");
}

}  // namespace cases
