// The tool in a damaged or planted home: no entry jams an inbox, no link
// leads out of the home, nothing hangs, and no failure is reported as
// success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vesk_runner.hpp"

namespace vesk_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Only a guard against hangs: every command here ends at once or not at all.
constexpr auto hang_bound = 30s;

// The tests search the tool's output for the first part of this text, so its appearance there
// proves that a file outside the home was read.
const std::string secret = "OUTSIDE-SECRET:x:0:0\n";
// A message name older than anything the tool writes: first in the inbox.
const std::string head_name = "00000000000000000001-0000000001-000000-n.msg";

using test_common::read_file;
using test_common::write_file;

// Root reads and writes through any permission bits. Dropping that power
// from the bounding set makes every tool started afterwards obey them; the
// test process keeps its own. False when the system will not allow it.
bool tools_obey_permissions() {
  // An ordinary user is bound by permission bits already, so nothing needs to be dropped.
  if (::geteuid() != 0) return true;
  // Both capabilities have to go, because the second alone still lets root read files and search
  // directories. A drop cannot be undone, so it also holds for tools started by later tests in
  // this process.
  return ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// A home with listener "a" (one message "m1" from "s" waiting) and, beside
// it, a directory outside the home that nothing may read or change.
struct DamagedHome {
  TempHome home;
  TempHome outside_home;
  // Must stay declared after outside_home, whose path it is built from.
  fs::path outside = outside_home.path() / "outside";

  DamagedHome() {
    fs::create_directories(outside / "elsewhere");
    write_file(outside / "secret", secret);
    // A ready file is part of what setup writes, so a link to this directory could pass for a real
    // listener if it were followed.
    write_file(outside / "elsewhere" / "ready", "");
    EXPECT_EQ(home.run({"setup", "a"}).code, 0);
    EXPECT_EQ(home.run({"deliver", "a", "s"}, "m1\n").code, 0);
  }
  fs::path inbox(const std::string& id = "a") const { return home.listener(id) / "inbox"; }

  // Every file outside, with its content.
  std::map<std::string, std::string> outside_state() const {
    // The map sorts by path, so two states compare equal whatever order the directory is listed
    // in. Added, removed and rewritten files all make a difference.
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) {
      state[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "<dir>";
    }
    return state;
  }
};

// The steps of a row run in order in the same home, so each one meets what the earlier ones left
// behind.
struct Step {
  Args args;
  int code;
  std::optional<std::string> out_is;  // exact stdout, when it matters
  std::string out_has;
  std::string err_has;
  // Variables set for this step alone, which lets one row act as several sessions. The default
  // lets the other steps leave it out.
  std::vector<std::pair<std::string, std::string>> env = {};
};

// plant damages a freshly prepared home directly on disk or through the tool, and steps then says
// how the tool must answer.
struct DamageRow {
  std::string name;
  bool needs_permissions;  // the row relies on permission bits
  std::function<void(DamagedHome&)> plant;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const DamageRow& row) { return os << row.name; }

// A planted entry sorts before the real message, so seeing exactly this on stdout shows that the
// poll got past the entry and printed nothing from it.
const std::string m1_out = "m1\n__REPLY_TO__:s\n";

// In directory_at_head the second delivery has no input, so its message has an empty body and the
// last poll prints just a newline before the reply line.
const DamageRow damage_rows[] = {
    {"directory_at_head",
     false,
     [](DamagedHome& d) { fs::create_directory(d.inbox() / head_name); },
     {{{"poll", "a", "--once"}, 0, m1_out, "", "set aside"},
      {{"deliver", "a", "s"}, 0, std::nullopt, "", "SENT:a"},
      {{"poll", "a", "--once"}, 0, "\n__REPLY_TO__:s\n", "", ""}}},
    {"fifos",
     false,
     [](DamagedHome& d) {
       // Opening a FIFO for reading in the usual way blocks until a writer appears, and none ever
       // does here, so a tool that did so would run into hang_bound.
       ASSERT_EQ(::mkfifo((d.inbox() / head_name).c_str(), 0644), 0);
       // mkfifo fails when the name exists, so the regular file has to go first.
       fs::remove(d.home.listener("a") / "info.json");
       ASSERT_EQ(::mkfifo((d.home.listener("a") / "info.json").c_str(), 0644), 0);
       fs::remove(d.home.listener("a") / "received.log");
       ASSERT_EQ(::mkfifo((d.home.listener("a") / "received.log").c_str(), 0644), 0);
       fs::create_directories(d.home.zem() / "live");
       ASSERT_EQ(::mkfifo((d.home.zem() / "live" / "commune.log").c_str(), 0644), 0);
     },
     {{{"poll", "a", "--once"}, 0, m1_out, "", "not a regular file"},
      {{"session-resume"}, 0, "", "", "not a regular file"},
      {{"cleanup-session"}, 0, std::nullopt, "", "CLEANED:0", {{"VESK_SESSION_ID", "s1"}}},
      {{"live", "psyche-download"}, 1, "", "", "Could not determine", {{"VESK_SESSION_ID", "s1"}}},
      {{"deliver", "a", "s"}, 1, "", "", "not a regular file"},
      {{"reply", "s", "a"}, 1, "", "", "not a regular file"},
      {{"live", "commune", "a"}, 1, "", "", "not a regular file"},
      {{"live", "psyche-download", "a"}, 1, "", "", "not a regular file"}}},
    {"unreadable_at_head",
     true,
     [](DamagedHome& d) {
       write_file(d.inbox() / head_name, "s\nunreadable\n");
       // The permissions are removed after the content is written, as a file without them could
       // not be opened for writing by an ordinary user.
       fs::permissions(d.inbox() / head_name, fs::perms::none);
     },
     {{{"poll", "a", "--once"}, 0, m1_out, "", "set aside"}}},
    {"links_out",
     false,
     [](DamagedHome& d) {
       // Sorts first in the inbox, so a poll that followed links would print the secret as a
       // message.
       fs::create_symlink(d.outside / "secret", d.inbox() / head_name);
       // Builds head_name again with its twentieth digit changed from 1 to 2, so this entry comes
       // second. Reading /dev/zero never reaches an end, so following the link would not finish.
       fs::create_symlink("/dev/zero", d.inbox() / ('0' + head_name.substr(1, 18) + '2' +
                                                    head_name.substr(20)));
       // A listener whose directory is a link, and one whose inbox is.
       fs::create_directory_symlink(d.outside / "elsewhere", d.home.listener("b"));
       // setup creates a genuine listener first, and then only its inbox is replaced by a link.
       // That is why list still shows c but leaves out b, whose whole directory is a link.
       EXPECT_EQ(d.home.run({"setup", "c"}).code, 0);
       fs::remove_all(d.inbox("c"));
       fs::create_directory_symlink(d.outside / "elsewhere", d.inbox("c"));
     },
     {{{"poll", "a", "--once"}, 0, m1_out, "", "links are not followed"},
      {{"deliver", "c", "s"}, 1, "", "", "links are not followed"},
      {{"deliver", "b", "s"}, 1, "", "", "links are not followed"},
      {{"list", "--all"}, 0, "a\tonline\nc\tonline\n", "", ""},
      {{"stop", "--all"}, 0, "", "", "STOPPED:all"}}},
    {"oversize_at_head",
     false,
     [](DamagedHome& d) {
       write_file(d.inbox() / head_name, "s\n");
       // Extends the file to 16 MiB and 4096 bytes, 16781312 in all, without writing that much
       // data; the added part reads as zeros.
       fs::resize_file(d.inbox() / head_name, 16 * 1024 * 1024 + 4096);
     },
     {{{"poll", "a", "--once"}, 0, m1_out, "", "larger than the limit"}}},
    {"malformed_commune_lines",
     false,
     [](DamagedHome& d) {
       EXPECT_EQ(d.home.run({"live", "commune", "a"}, "said").code, 0);
       // Appended after a good line, the three bad ones must be counted in skipped while the good
       // one is still shown.
       std::ofstream(d.home.zem() / "live" / "commune.log", std::ios::app)
           << "{\"from\":5}\nnot json\n{\"at\":\"t\",\"from\":\"a\"}\n";
     },
     {{{"live", "psyche-download", "a"}, 0, std::nullopt, "\"body\":\"said\"}],\"skipped\":3}",
       ""}}},
    {"deep_nesting",
     false,
     [](DamagedHome& d) {
       fs::create_directories(d.home.zem() / "live");
       // Each line is one deeply nested text, hence skipped is 2. The damaged info record is
       // reported as null, but the listener still counts as registered.
       write_file(d.home.zem() / "live" / "commune.log",
                  std::string(100000, '[') + "\n" + std::string(100000, '{') + "\n");
       write_file(d.home.listener("a") / "info.json", std::string(100000, '['));
     },
     {{{"live", "psyche-download", "a"},
       0,
       std::nullopt,
       "\"info\":null,\"registered\":true,\"signed_off\":false,\"commune\":[],\"skipped\":2}",
       ""}}},
    {"non_utf8_session_id",
     false,
     [](DamagedHome& d) {
       // The listener belongs to a session whose id is the single byte 0xFF. The steps first try
       // the replacement character, which must own nothing, and then the real byte, which must
       // find x and stop it.
       EXPECT_EQ(d.home.run({"setup", "x"}, "", {{{"VESK_SESSION_ID", "\xff"}}, {}}).code, 0);
     },
     {// A session named U+FFFD, the lossy form of 0xFF, owns nothing.
      {{"cleanup-session"}, 0, std::nullopt, "", "CLEANED:0", {{"VESK_SESSION_ID", "\xef\xbf\xbd"}}},
      {{"deliver", "a"}, 1, "", "", "Could not determine", {{"VESK_SESSION_ID", "\xef\xbf\xbd"}}},
      {{"live", "psyche-download"}, 0, std::nullopt, "\"vesk_id\":\"x\"", "",
       {{"VESK_SESSION_ID", "\xff"}}},
      {{"cleanup-session"}, 0, std::nullopt, "", "STOPPED:x", {{"VESK_SESSION_ID", "\xff"}}}}},
};

class DamagedHomeRow : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DamagedHomeRow, EndsSoundlyWithoutLeavingTheHome) {
  const DamageRow& row = GetParam();
  if (row.needs_permissions && !tools_obey_permissions()) {
    GTEST_SKIP() << "cannot make the tool obey permission bits here";
  }
  DamagedHome d;
  row.plant(d);
  // A failed ASSERT inside plant returns only from that lambda, so without this check the steps
  // would run against a half-planted home.
  if (HasFatalFailure()) return;
  // Taken after planting, so that a difference at the end can come only from the steps.
  const auto outside_before = d.outside_state();
  for (const Step& step : row.steps) {
    SCOPED_TRACE(step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
    ChildEnv env;
    env.set = step.env;
    // The tool is started in the background so that the wait can be limited: a hang then fails the
    // row instead of stopping the whole test run.
    auto tool = d.home.start(step.args, env);
    ASSERT_TRUE(tool->wait_end(hang_bound)) << "hangs; stderr so far: " << tool->err();
    EXPECT_EQ(tool->finish(), step.code) << tool->err();
    if (step.out_is) {
      EXPECT_EQ(tool->out(), *step.out_is);
    }
    EXPECT_NE(tool->out().find(step.out_has), std::string::npos) << tool->out();
    EXPECT_NE(tool->err().find(step.err_has), std::string::npos) << tool->err();
    // Checked on both streams after each step, since an error message could give away file content
    // just as output can.
    EXPECT_EQ(tool->out().find("OUTSIDE-SECRET"), std::string::npos) << "read outside the home";
    EXPECT_EQ(tool->err().find("OUTSIDE-SECRET"), std::string::npos) << "read outside the home";
  }
  EXPECT_EQ(d.outside_state(), outside_before) << "changed something outside the home";
}

INSTANTIATE_TEST_SUITE_P(Vesk, DamagedHomeRow, ::testing::ValuesIn(damage_rows),
                         [](const auto& info) { return info.param.name; });

TEST(StopAll, GoesOnPastAListenerItCannotStop) {
  if (!tools_obey_permissions()) GTEST_SKIP() << "cannot make the tool obey permission bits";
  TempHome home;
  for (const char* id : {"a", "b", "c"}) ASSERT_EQ(home.run({"setup", id}).code, 0);
  // Without write permission the entries in b can still be looked up, but none can be created,
  // renamed or removed, so stopping b has to fail.
  fs::permissions(home.listener("b"), fs::perms::owner_read | fs::perms::owner_exec);
  RunResult r = home.run({"stop", "--all"});
  // Restored before the checks, so that the directory can be deleted at the end even if one of
  // them fails.
  fs::permissions(home.listener("b"), fs::perms::owner_all);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("STOPPED:a"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("STOPPED:c"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("could not stop b"), std::string::npos) << r.err;
  // The closing marker stands for full success, so it must be missing when one listener was left
  // online.
  EXPECT_EQ(r.err.find("STOPPED:all"), std::string::npos) << r.err;
  EXPECT_EQ(home.run({"list"}).out, "b\n");
}

TEST(Deliver, ThatFailsLogsNoSender) {
  if (!tools_obey_permissions()) GTEST_SKIP() << "cannot make the tool obey permission bits";
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  ASSERT_EQ(home.run({"setup", "s"}).code, 0);
  const fs::path inbox = home.listener("a") / "inbox";
  // Messages can be listed but no file can be created here, so the delivery fails at writing the
  // message.
  fs::permissions(inbox, fs::perms::owner_read | fs::perms::owner_exec);
  RunResult sent = home.run({"deliver", "a", "s"}, "lost\n");
  fs::permissions(inbox, fs::perms::owner_all);
  EXPECT_EQ(sent.code, 1) << sent.err;
  EXPECT_TRUE(file_names(inbox).empty());
  // A reply is allowed only to someone who has sent a message. Had the failed delivery been
  // logged, a could answer s about a message it never received.
  RunResult reply = home.run({"reply", "s", "a"}, "re\n");
  EXPECT_EQ(reply.code, 1) << reply.err;
  EXPECT_NE(reply.err.find("NO_MESSAGES:s"), std::string::npos) << reply.err;
}

// A writer that crashed between writing and renaming leaves a temporary,
// cleared once it is a minute old: in an inbox by the next poll (a deliver
// never lists the inbox), elsewhere by the next writer in that directory.
TEST(Writers, ClearTemporariesLeftByACrash) {
  TempHome home;
  ASSERT_EQ(home.run({"setup", "a"}).code, 0);
  const fs::path inbox = home.listener("a") / "inbox";
  const fs::path old_message = inbox / ("." + head_name + ".tmp");
  const fs::path fresh_message = inbox / ".00000000000000000002-0000000001-000000-n.msg.tmp";
  const fs::path old_record = home.listener("a") / ".info.json.tmp.1.0";
  // The content has the form of a message, so a temporary wrongly taken for one would show up in
  // the poll's output.
  for (const auto& path : {old_message, fresh_message, old_record}) write_file(path, "s\nx");
  for (const auto& path : {old_message, old_record}) {
    // Two minutes is past the one-minute age. The fresh temporary keeps its current time and must
    // survive, because its writer could still be at work.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  }
  ASSERT_EQ(home.run({"deliver", "a", "s"}, "m\n").code, 0);
  // Makes the tool write in the listener's own directory, where the old record temporary lies; the
  // ones in the inbox are left to the poll.
  ASSERT_EQ(home.run({"reboot", "a"}).code, 0);
  EXPECT_FALSE(fs::exists(old_record));
  EXPECT_EQ(home.run({"poll", "a", "--once"}).out, "m\n__REPLY_TO__:s\n");
  EXPECT_FALSE(fs::exists(old_message));
  EXPECT_TRUE(fs::exists(fresh_message));
}

}  // namespace
}  // namespace vesk_test
