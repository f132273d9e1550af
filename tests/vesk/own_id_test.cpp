// Finding the caller's own listener from VESK_SESSION_ID, and failing
// clearly (never with a usage message) when it cannot be found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_runner.hpp"

namespace vesk_test {
namespace {

using Args = std::vector<std::string>;

struct OwnIdForm {
  std::string name;
  Args args;
  std::string input;
  std::string success_marker;  // on stderr when the own id was found
};

// gtest prints a failing parameter through this, so a failure shows the form's name instead of its
// raw bytes.
std::ostream& operator<<(std::ostream& os, const OwnIdForm& f) { return os << f.name; }

// "mine" belongs to session "s1"; "peer" is another listener that wrote to it.
const OwnIdForm own_id_forms[] = {
    {"deliver", {"deliver", "peer"}, "m\n", "SENT:peer"},
    {"send", {"send", "peer"}, "m\n", "SENT:peer"},
    {"reply", {"reply", "peer"}, "m\n", "REPLIED:peer"},
    {"reboot", {"reboot"}, "", "REBOOTED:mine"},
    {"live_commune", {"live", "commune"}, "said", "COMMUNED:mine"},
    {"live_signoff_true", {"live", "signoff", "true"}, "", "SIGNOFF:mine:true"},
    {"live_psyche_download", {"live", "psyche-download"}, "", ""},
};

// Each test gets a fresh fixture and so a home of its own: a reboot or signoff by one form cannot
// disturb the next.
class OwnId : public ::testing::TestWithParam<OwnIdForm> {
 protected:
  void SetUp() override {
    // Two sessions, so that "s1" can lead only to "mine". A failed assertion here also keeps the
    // test body from running.
    ASSERT_EQ(home.run({"setup", "mine"}, "", session("s1")).code, 0);
    ASSERT_EQ(home.run({"setup", "peer"}, "", session("s2")).code, 0);
    // Puts peer among the senders "mine" has heard from, which the reply form needs: a reply to a
    // listener with no such record is refused.
    ASSERT_EQ(home.run({"deliver", "mine", "peer"}, "hi\n").code, 0);
  }
  static ChildEnv session(const std::string& id) { return {{{"VESK_SESSION_ID", id}}, {}}; }
  TempHome home;
};

TEST_P(OwnId, IsFoundThroughTheSession) {
  const OwnIdForm& f = GetParam();
  RunResult r = home.run(f.args, f.input, session("s1"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(f.success_marker), std::string::npos) << r.err;
}

TEST_P(OwnId, MissingIsAResolutionErrorNotAUsageFault) {
  const OwnIdForm& f = GetParam();
  for (const ChildEnv& env : {ChildEnv{}, session(""), session("nobody")}) {
    RunResult r = home.run(f.args, f.input, env);
    // Code 1 is a failure to find the listener; a malformed command line gives 2.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Could not determine your perch"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Vesk, OwnId, ::testing::ValuesIn(own_id_forms),
                         [](const auto& info) { return info.param.name; });

// TEST_F runs once, without a parameter, so GetParam must not be called in this test or the next.
TEST_F(OwnId, DeliverWithoutSenderHintsAtSend) {
  RunResult r = home.run({"deliver", "peer"}, "m\n");
  EXPECT_NE(r.err.find("vesk send"), std::string::npos) << r.err;
}

TEST_F(OwnId, FoundIdIsTheSender) {
  ASSERT_EQ(home.run({"send", "peer"}, "from me\n", session("s1")).code, 0);
  // SetUp delivers to "mine" alone, so peer's inbox holds just this message and the whole output
  // can be compared.
  RunResult r = home.run({"poll", "peer", "--once"});
  EXPECT_EQ(r.out, "from me\n__REPLY_TO__:mine\n");
}

}  // namespace
}  // namespace vesk_test
