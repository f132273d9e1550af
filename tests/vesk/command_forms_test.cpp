// Every command form of the tool with its marker, streams and exit code.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vesk_runner.hpp"

namespace vesk_test {
namespace {

using Args = std::vector<std::string>;

// Each row runs the tool in a home of its own: the runs in before build up the state, then args
// runs once with input on stdin, and that run's exit code, stderr and stdout are compared with the
// remaining members.
struct FormCase {
  std::string name;
  std::vector<Args> before;  // runs made first, each with "x\n" on stdin
  Args args;
  std::string input;
  int code;
  // Looked for anywhere in stderr. An empty string is found in any text, so a row that leaves this
  // empty, such as list_online, checks nothing about stderr.
  std::string err_has;
  // An empty string here demands that stdout be empty. Only std::nullopt turns the comparison off,
  // as in live_psyche_download, which searches stdout through out_has instead.
  std::optional<std::string> out_is;  // exact stdout, when it matters
  std::string out_has;
};

// GoogleTest prints a row through this when a case fails; without it the message would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FormCase& c) { return os << c.name; }

const char* const hint = "No online listeners. Pass --all to include offline.";

// The rows expect markers such as READY:a on stderr and data such as listener names or messages on
// stdout. In reply_after_poll_took_it, a has already polled b's message out of its inbox, yet the
// reply must still succeed, so the right to reply cannot depend on the message still waiting
// there.
const FormCase form_cases[] = {
    {"setup", {}, {"setup", "a"}, "", 0, "READY:a", "", ""},
    {"stop_registered", {{"setup", "a"}}, {"stop", "a"}, "", 0, "STOPPED:a", "", ""},
    {"stop_never_set_up", {}, {"stop", "nosuch"}, "", 0, "STOPPED:nosuch", "", ""},
    {"stop_all_without_home", {}, {"stop", "--all"}, "", 0, "STOPPED:all", "", ""},
    {"stop_all", {{"setup", "a"}, {"setup", "b"}}, {"stop", "--all"}, "", 0, "STOPPED:b", "", ""},
    {"list_without_home", {}, {"list"}, "", 0, hint, "", ""},
    {"list_all_stopped", {{"setup", "a"}, {"stop", "a"}}, {"list"}, "", 0, hint, "", ""},
    {"list_online", {{"setup", "b"}, {"setup", "a"}}, {"list"}, "", 0, "", "a\nb\n", ""},
    {"list_all_offline", {{"setup", "a"}, {"stop", "a"}}, {"list", "--all"}, "", 0, "",
     "a\toffline\n", ""},
    {"deliver", {{"setup", "r"}}, {"deliver", "r", "s"}, "hello\n", 0, "SENT:r", "", ""},
    {"deliver_no_target", {}, {"deliver", "nosuch", "s"}, "msg\n", 1, "NO_PERCH:nosuch", "", ""},
    {"deliver_stopped_target", {{"setup", "r"}, {"stop", "r"}}, {"deliver", "r", "s"}, "m\n", 1,
     "NO_PERCH:r", "", ""},
    {"send", {{"setup", "r"}}, {"send", "r", "s"}, "hi\n", 0, "SENT:r", "", ""},
    {"send_deferred", {{"setup", "r"}}, {"send", "r", "s", "--deferred"}, "hi\n", 0, "SENT:r",
     "", ""},
    {"send_no_target", {}, {"send", "nosuch", "s"}, "hi\n", 1, "NO_PERCH:nosuch", "", ""},
    {"reply", {{"setup", "a"}, {"setup", "b"}, {"deliver", "a", "b"}}, {"reply", "b", "a"},
     "re\n", 0, "REPLIED:b", "", ""},
    {"reply_after_poll_took_it",
     {{"setup", "a"}, {"setup", "b"}, {"deliver", "a", "b"}, {"poll", "a", "--once"}},
     {"reply", "b", "a"}, "re\n", 0, "REPLIED:b", "", ""},
    {"reply_nothing_received", {{"setup", "a"}, {"setup", "b"}}, {"reply", "b", "a"}, "re\n", 1,
     "NO_MESSAGES:b", "", ""},
    {"poll_once_waiting", {{"setup", "r"}, {"deliver", "r", "s"}}, {"poll", "r", "--once"}, "",
     0, "", "x\n__REPLY_TO__:s\n", ""},
    {"poll_not_registered", {}, {"poll", "r", "--once"}, "", 1, "NO_PERCH:r", "", ""},
    {"session_resume_without_home", {}, {"session-resume"}, "", 0, "", "", ""},
    {"session_resume", {{"setup", "b"}, {"setup", "a"}}, {"session-resume"}, "", 0, "", "a\nb\n",
     ""},
    {"cleanup_session_without_home", {}, {"cleanup-session"}, "", 0, "", "", ""},
    {"reboot", {{"setup", "a"}}, {"reboot", "a"}, "", 0, "REBOOTED:a", "", ""},
    {"reboot_unknown", {}, {"reboot", "zz"}, "", 1, "NO_PERCH:zz", "", ""},
    {"live_commune", {{"setup", "a"}}, {"live", "commune", "a"}, "said", 0, "COMMUNED:a", "", ""},
    {"live_commune_unknown", {}, {"live", "commune", "hello"}, "said", 1, "NO_PERCH:hello", "",
     ""},
    {"live_signoff", {{"setup", "a"}}, {"live", "signoff", "a", "true"}, "", 0,
     "SIGNOFF:a:true", "", ""},
    {"live_signoff_false", {{"setup", "a"}}, {"live", "signoff", "a", "false"}, "", 0,
     "SIGNOFF:a:false", "", ""},
    {"live_psyche_download", {{"setup", "a"}, {"live", "commune", "a"}},
     {"live", "psyche-download", "a"}, "", 0, "", std::nullopt, R"("body":"x\n")"},
};

class CommandForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(CommandForm, AnswersWithItsMarkerAndExitCode) {
  const FormCase& c = GetParam();
  TempHome home;
  // The results of these runs are not checked, so a broken preparation shows only as a mismatch in
  // the run below. The fixed input is also what live_psyche_download later finds as the body
  // "x\n".
  for (const Args& before : c.before) home.run(before, "x\n");
  RunResult r = home.run(c.args, c.input);
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  if (c.out_is) {
    EXPECT_EQ(r.out, *c.out_is);
  }
  EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Vesk, CommandForm, ::testing::ValuesIn(form_cases),
                         [](const auto& info) { return info.param.name; });

class UsageFault : public ::testing::TestWithParam<Args> {};

// A fault in the arguments must be found before anything is written: the run may not even create
// the tool's home directory.
TEST_P(UsageFault, ExitsTwoWithUsage) {
  TempHome home;
  RunResult r = home.run(GetParam());
  EXPECT_EQ(r.code, 2);
  // Searching backwards from position 0 can match only at the very start, so nothing may be
  // printed before the usage text.
  EXPECT_EQ(r.err.rfind("Usage:", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(home.zem()));
}

// The lists cover no command at all, unknown commands, missing and surplus arguments, unknown
// flags and a value outside the accepted ones ("maybe").
INSTANTIATE_TEST_SUITE_P(
    Vesk, UsageFault,
    ::testing::Values(Args{}, Args{"bogus"}, Args{"setup"}, Args{"setup", "a", "b"},
                      Args{"stop"}, Args{"stop", "a", "--all"}, Args{"list", "--bogus"},
                      Args{"deliver"}, Args{"send", "a", "b", "--later"},
                      Args{"poll", "a", "--forever"}, Args{"reply"}, Args{"live"},
                      Args{"live", "bogus"}, Args{"live", "signoff", "a", "maybe"},
                      Args{"session-resume", "extra"}));

TEST(Setup, WritesReadyMarkerAndInfoRecordInOrder) {
  TempHome home;
  RunResult r = home.run({"setup", "bird"}, "", {{{"VESK_SESSION_ID", "sess-1"}}, {}});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(home.listener("bird") / "ready"));
  EXPECT_TRUE(std::filesystem::is_directory(home.listener("bird") / "inbox"));
  // The record is read through the tool, so this also shows that the download passes it on
  // unchanged.
  RunResult info = home.run({"live", "psyche-download", "bird"});
  // The info record is embedded verbatim in its stored member order.
  EXPECT_NE(info.out.find(R"("info":{"vesk_id":"bird","pid":)"), std::string::npos) << info.out;
  // The process id and the start time differ from run to run, so the fragments searched for stop
  // before each value and go on after it.
  EXPECT_NE(info.out.find(R"(,"mode":"listen","started":")"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(R"(Z","session_id":"sess-1","state":"listener"})"), std::string::npos)
      << info.out;
}

// The message is delivered before the stop and polled after a second setup, so neither command may
// empty the inbox.
TEST(Stop, KeepsUndeliveredMessagesForTheNextSetup) {
  TempHome home;
  home.run({"setup", "r"});
  home.run({"deliver", "r", "s"}, "kept\n");
  home.run({"stop", "r"});
  home.run({"setup", "r"});
  RunResult r = home.run({"poll", "r", "--once"});
  EXPECT_EQ(r.out, "kept\n__REPLY_TO__:s\n");
}

TEST(SessionResume, LeavesWorkersOut) {
  TempHome home;
  home.run({"setup", "bird"});
  home.run({"setup", "bird-w1"});
  std::string worker = R"({"vesk_id":"bird-w1","pid":1,"mode":"listen",)"
                       R"("started":"2026-01-01T00:00:00Z","session_id":"","state":"working"})";
  // Replaces the record that setup wrote with one whose state is "working". The temporary stream
  // closes at the end of this statement, so the file is complete before the tool reads it.
  std::ofstream(home.listener("bird-w1") / "info.json") << worker;
  RunResult r = home.run({"session-resume"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "bird\n");
}

}  // namespace
}  // namespace vesk_test
