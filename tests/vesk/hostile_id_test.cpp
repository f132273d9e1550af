// Ids become path components: every form refuses a bad one before touching
// the file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/args.hpp"
#include "vesk_runner.hpp"

namespace vesk_test {
namespace {

using Args = std::vector<std::string>;

// The 65-character id is one past the longest accepted, 64. The last two put non-ASCII bytes and a
// line break into whatever the tool echoes.
const std::string hostile_ids[] = {"../x", "a/b", "", std::string(65, 'a'), "-x",
                                   ".",    "..",  "a b", "caf\xc3\xa9", "a\nb"};

// Each form with "ID" where the hostile id goes.
const Args forms[] = {
    {"setup", "ID"},          {"stop", "ID"},          {"deliver", "ID", "s"},
    {"deliver", "t", "ID"},   {"send", "ID", "s"},     {"reply", "ID", "me"},
    {"poll", "ID", "--setup"}, {"reboot", "ID"},       {"live", "commune", "ID"},
    {"live", "signoff", "ID", "true"},                 {"live", "psyche-download", "ID"},
};

class HostileId : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileId, IsRefusedByEveryFormWithNothingWritten) {
  const std::string& id = GetParam();
  TempHome home;
  // Copied by value: the placeholder is overwritten below, and the table must still hold "ID" for
  // the next hostile id.
  for (Args args : forms) {
    for (auto& a : args) {
      if (a == "ID") a = id;
    }
    RunResult r = home.run(args, "body\n");
    EXPECT_EQ(r.code, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find('\'' + vesk::shown_id(id) + '\''), std::string::npos)
        << args[0] << ": " << r.err;
    for (char c : r.err) {
      // A newline passes because it ends the tool's own lines. The casts report 0xc3 as 195, where
      // a signed char would give -61.
      EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 &&
                                 static_cast<unsigned char>(c) < 0x7f))
          << args[0] << " echoed a raw byte " << int(static_cast<unsigned char>(c));
    }
    // All forms share one home, so checking after each run names the first that wrote.
    EXPECT_TRUE(file_names(home.path()).empty()) << args[0] << " wrote into the home";
  }
}

// No name generator: ids such as "../x" are not valid in test names, so gtest numbers the cases.
INSTANTIATE_TEST_SUITE_P(Vesk, HostileId, ::testing::ValuesIn(hostile_ids));

TEST(LongestId, IsAccepted) {
  TempHome home;
  const std::string id(64, 'a');
  RunResult r = home.run({"setup", id});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(home.listener(id) / "ready"));
}

}  // namespace
}  // namespace vesk_test
