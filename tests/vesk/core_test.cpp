// The tool's parts on their own: ids, message names and content, the info
// record's text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vesk/live.hpp"
#include "vesk/home.hpp"
#include "vesk/args.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
#include "vesk/json.hpp"
#include "vesk/message.hpp"

namespace vesk {
namespace {

TEST(Ids, AcceptOnlySafePathComponents) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"a", true},           {"A-b_c.9", true},       {std::string(64, 'x'), true},
      {"", false},           {std::string(65, 'x'), false}, {".", false},
      {"..", false},         {"-a", false},           {"a/b", false},
      {"../x", false},       {"a b", false},          {"a\nb", false},
      {"caf\xc3\xa9", false}, {".hidden", true},       {"a..b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_id(c.id), c.valid) << "'" << c.id << "'";
}

TEST(Ids, AreShownWithoutRawBytes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain-id.1", "plain-id.1"},
      {"a\nb", "a\\x0ab"},
      {"\x1b[2J", "\\x1b[2J"},
      {"caf\xc3\xa9", "caf\\xc3\\xa9"},
      {"\xff\x7f", "\\xff\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"it's", "it\\'s"},
      {std::string("nul\0", 4), "nul\\x00"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_id(c.text), c.shown);
}

TEST(MessageNames, RoundTripAndSortByArrival) {
  std::string first = new_message_name(false);
  std::string second = new_message_name(true);
  EXPECT_LT(first, second);
  auto normal = parse_message_name(first);
  auto deferred = parse_message_name(second);
  ASSERT_TRUE(normal && deferred);
  EXPECT_FALSE(normal->deferred);
  EXPECT_TRUE(deferred->deferred);
  EXPECT_FALSE(normal->claimer);
  const ProcessIdentity claimer{4242, 987654321};
  auto claimed = parse_message_name(claim_name(first, claimer));
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->base, first);
  EXPECT_EQ(claimed->claimer, claimer);
}

TEST(MessageNames, OthersAreNotMessages) {
  const std::string good = "00000000000000000001-0000000042-000000-n.msg";
  ASSERT_TRUE(parse_message_name(good));
  for (const std::string& name :
       {"." + good + ".tmp", good + ".claim.", good + ".claim.x1", good + ".claim.42", good + ".claim.42.", std::string("info.json"),
        std::string("0001-0000000042-000000-n.msg"),
        std::string("00000000000000000001-0000000042-000000-x.msg")}) {
    EXPECT_FALSE(parse_message_name(name)) << name;
  }
}

// A claim names its poll by pid and start time, so a pid reused by another
// process after the poll died does not keep the message from the next poll.
TEST(Claims, ReusedPidDoesNotHoldTheMessage) {
  char dir_template[] = "/tmp/vesk-claims-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path inbox(dir_template);
  const std::string base = new_message_name(false);
  const auto ticks = start_ticks(1);  // the init process, always running
  ASSERT_TRUE(ticks);

  auto dir = HomeDir::open({inbox, {}});
  ASSERT_TRUE(dir);
  std::ofstream(inbox / claim_name(base, {1, *ticks})) << "sender\nbody";
  EXPECT_TRUE(takeable_messages(*dir).empty()) << "a live poll's claim was taken";
  std::filesystem::rename(inbox / claim_name(base, {1, *ticks}),
                          inbox / claim_name(base, {1, *ticks + 1}));
  const auto takeable = takeable_messages(*dir);
  ASSERT_EQ(takeable.size(), 1u) << "a claim of a process gone was not taken over";
  EXPECT_EQ(takeable[0].base, base);
  std::filesystem::remove_all(inbox);
}

// A poll killed but not yet reaped is a zombie: it will never finish what it
// claimed, so its claim is taken over.
TEST(Claims, ZombieDoesNotHoldTheMessage) {
  char dir_template[] = "/tmp/vesk-claims-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path inbox(dir_template);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Not reaped: once it has exited it stays a zombie until waitpid below.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const auto ticks = start_ticks(child);
  ASSERT_TRUE(ticks);
  EXPECT_FALSE(is_running({child, *ticks}));
  const std::string base = new_message_name(false);
  std::ofstream(inbox / claim_name(base, {child, *ticks})) << "sender\nbody";
  auto dir = HomeDir::open({inbox, {}});
  ASSERT_TRUE(dir);
  const auto takeable = takeable_messages(*dir);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(takeable.size(), 1u) << "a zombie's claim was not taken over";
  EXPECT_EQ(takeable[0].base, base);
  EXPECT_TRUE(is_running(this_process()));
  std::filesystem::remove_all(inbox);
}

// The step-by-step opening used where the kernel has no openat2 follows no
// link on the way and never climbs out.
TEST(HomeDirs, StepwiseOpeningFollowsNoLink) {
  char dir_template[] = "/tmp/vesk-steps-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path root(dir_template);
  std::filesystem::create_directories(root / "a" / "b");
  std::filesystem::create_directory_symlink(root / "a", root / "link");
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root_fd, 0);
  EXPECT_TRUE(open_directory_stepwise(root_fd, "a/b"));
  for (const char* rel : {"link/b", "link", "a/../a", "../x"}) {
    errno = 0;
    EXPECT_FALSE(open_directory_stepwise(root_fd, rel)) << rel;
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR || errno == EXDEV) << rel;
  }
  ::close(root_fd);
  std::filesystem::remove_all(root);
}

TEST(MessageContent, KeepsSenderAndBodyBytes) {
  const std::string body("a\0b\nc", 5);
  auto decoded = decode_message(encode_message({"sender", body}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->from, "sender");
  EXPECT_EQ(decoded->body, body);
  EXPECT_FALSE(decode_message("no sender line"));
}

TEST(InfoRecordText, IsCompactWithMembersInOrder) {
  InfoRecord record{"testbird", 999999, "listen", "2026-01-01T00:00:00Z", "test-session",
                    "working"};
  const std::string text =
      R"({"vesk_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
      R"("session_id":"test-session","state":"working"})";
  EXPECT_EQ(to_json_text(record), text);
  auto parsed = parse_info_record(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(to_json_text(*parsed), text);
  EXPECT_FALSE(parse_info_record("[1,2]"));
  EXPECT_FALSE(parse_info_record("{not json"));
}

// A session id is the environment's bytes; JSON holds only UTF-8, so one
// that is not UTF-8 is kept beside its readable form and read back exactly.
TEST(InfoRecordText, KeepsSessionIdBytesThatAreNotUtf8) {
  for (const std::string& session :
       {std::string("\xff"), std::string("\xef\xbf\xbd"), std::string("a\xc3"), std::string()}) {
    InfoRecord record{"bird", 1, "listen", "2026-01-01T00:00:00Z", session, "listener"};
    auto parsed = parse_info_record(to_json_text(record));
    ASSERT_TRUE(parsed) << to_json_text(record);
    EXPECT_EQ(parsed->session_id, session) << to_json_text(record);
  }
  const std::string valid = to_json_text({"b", 1, "listen", "t", "\xef\xbf\xbd", "listener"});
  EXPECT_EQ(valid.find("session_id_bytes"), std::string::npos) << valid;
  EXPECT_NE(to_json_text({"b", 1, "listen", "t", "\xff", "listener"})
                .find(R"(,"state":"listener","session_id_bytes":"ff"})"),
            std::string::npos);
  EXPECT_FALSE(parse_info_record(R"({"vesk_id":"b","session_id_bytes":"f"})"));
  EXPECT_FALSE(parse_info_record(R"({"vesk_id":"b","session_id_bytes":"zz"})"));
  EXPECT_FALSE(parse_info_record(std::string(100000, '[')));
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly) {
  const struct {
    std::string text;
    std::size_t limit;
    bool within;
  } cases[] = {
      {R"({"a":1})", 1, true},
      {R"({"a":[1]})", 1, false},
      {R"({"a":"[[[[{{{{"})", 1, true},
      {R"({"a":"\"[[["})", 1, true},
      {R"({"a":"\\",[[]]})", 2, false},
      {std::string(100000, '['), max_json_depth, false},
      {std::string(32, '[') + std::string(32, ']'), 32, true},
      {"]]]]{", 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_nesting_within(c.text, c.limit), c.within) << c.text.substr(0, 40);
  }
}

TEST(JsonText, ObjectsAreCompactEscapedUtf8InOrder) {
  const std::string text = JsonObjectText()
                               .string("s", "q\"b\\n\n\x01\xff")
                               .integer("i", -5)
                               .boolean("t", true)
                               .json("j", "[1,null]")
                               .text();
  EXPECT_EQ(text, R"({"s":"q\"b\\n\n\u0001)"
                  "\xef\xbf\xbd"
                  R"(","i":-5,"t":true,"j":[1,null]})");
  EXPECT_EQ(JsonObjectText().text(), "{}");
  EXPECT_EQ(json_array({}), "[]");
  const std::string elements[] = {"{}", "1", R"("x")"};
  EXPECT_EQ(json_array(elements), R"([{},1,"x"])");
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
  EXPECT_FALSE(is_valid_utf8("caf\xc3"));
}

TEST(JsonText, ObjectsAreReadAsStringsIntegersAndOthers) {
  auto members = parse_json_object(
      R"({"s":"caf\u00e9","i":-7,"f":1.5,"o":{"s":"x"},"d":"first","d":"last"})");
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 5u);
  EXPECT_EQ(members->at("s").kind, JsonMember::Kind::string);
  EXPECT_EQ(members->at("s").string, "caf\xc3\xa9");
  EXPECT_EQ(members->at("i").kind, JsonMember::Kind::integer);
  EXPECT_EQ(members->at("i").integer, -7);
  EXPECT_EQ(members->at("f").kind, JsonMember::Kind::other);
  EXPECT_EQ(members->at("o").kind, JsonMember::Kind::other);
  EXPECT_EQ(members->at("d").string, "last");
  // Not one object, or nested deeper than the limit (though valid JSON).
  for (const std::string& text :
       {std::string("[1]"), std::string("\"s\""), std::string("{"), std::string("{} {}"),
        std::string(""),
        R"({"a":)" + std::string(max_json_depth, '[') + std::string(max_json_depth, ']') + "}"}) {
    EXPECT_FALSE(parse_json_object(text)) << text.substr(0, 40);
  }
}

TEST(CommuneLines, OnlyTheExpectedFormIsRead) {
  auto entry = parse_commune_line(R"({"at":"2026-01-01T00:00:00Z","from":"a","body":"hi"})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(entry->from, "a");
  EXPECT_EQ(entry->body, "hi");
  for (const std::string& line :
       {std::string(R"({"from":5})"), std::string(R"({"at":"t","from":"a"})"),
        std::string(R"({"at":"t","from":"a","body":7})"), std::string("[1]"),
        std::string("not json"), std::string(R"({"at":"t","from":"a","body":"x")"),
        R"({"at":"t","from":"a","body":"x","deep":)" + std::string(1000, '[')}) {
    EXPECT_FALSE(parse_commune_line(line)) << line.substr(0, 60);
  }
}

}  // namespace
}  // namespace vesk
