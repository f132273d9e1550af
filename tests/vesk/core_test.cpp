// The tool's parts on their own: ids, message names and content, the info
// record's text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

// An id becomes a directory name, so anything that could leave the directory or pass for an option
// is refused. The length limit is tested on both sides: 64 characters pass, 65 do not. Dots are
// fine within a name, but "." and ".." alone are not.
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

// Control and non-ASCII bytes appear as \x and two hex digits, so a newline becomes \x0a. A
// backslash in the text is doubled, or an id that literally contains \x0a would look the same as
// one with a newline.
TEST(Ids, AreShownWithoutRawBytes) {
  const struct {
    // A std::string carries its own length, which lets the last row hold a NUL as its fourth byte.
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
  // Plain string order must match the order of creation, even for two names made back to back, and
  // the deferred mark must not disturb it.
  EXPECT_LT(first, second);
  auto normal = parse_message_name(first);
  auto deferred = parse_message_name(second);
  ASSERT_TRUE(normal && deferred);
  EXPECT_FALSE(normal->deferred);
  EXPECT_TRUE(deferred->deferred);
  EXPECT_FALSE(normal->claimer);
  auto claimed = parse_message_name(claim_name(first, 4242));
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->base, first);
  // base is the name without the claim suffix, while entry keeps the full name as it stands in the
  // directory.
  EXPECT_EQ(claimed->entry, claim_name(first, 4242));
  EXPECT_EQ(claimed->claimer, 4242);
  // Claims written by earlier versions also carry the poll's start time.
  auto older = parse_message_name(first + ".claim.4242.987654321");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->claimer, 4242);
}

TEST(MessageNames, OthersAreNotMessages) {
  // Shown to parse first, so that a refusal of the variants below comes from what was changed in
  // them: a temporary's dot and suffix, a malformed claim suffix, too few leading digits or an
  // unknown letter before .msg.
  const std::string good = "00000000000000000001-0000000042-000000-n.msg";
  ASSERT_TRUE(parse_message_name(good));
  for (const std::string& name :
       {"." + good + ".tmp", good + ".claim.", good + ".claim.x1", good + ".claim.42.", good + ".claim.4x.1", std::string("info.json"),
        std::string("0001-0000000042-000000-n.msg"),
        std::string("00000000000000000001-0000000042-000000-x.msg")}) {
    EXPECT_FALSE(parse_message_name(name)) << name;
  }
}

// A temporary inbox holding one claim, written as a poll in another process
// left it.
struct ClaimFixture {
  // The member initialisers have already run here, so claim holds its final name when the file is
  // written.
  ClaimFixture() {
    char dir_template[] = "/tmp/vesk-claims-XXXXXX";
    // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor, so
    // a failure ends the whole program.
    if (::mkdtemp(dir_template) == nullptr) std::abort();
    path = dir_template;
    std::ofstream(path / claim) << "sender\nbody";
  }
  ~ClaimFixture() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
  // Must stay declared before claim, whose initialiser reads it; members are initialised in the
  // order of declaration.
  std::string base = new_message_name(false);
  // Process 1 lives as long as the system does, so code that judged a claim by the process id in
  // its name would take this one for held forever.
  std::string claim = claim_name(base, 1);
};

// A child that holds the claim's lock until it is killed; `ready` is read
// once the lock is taken.
pid_t lock_in_child(const std::filesystem::path& file) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Opened after the fork, so the child alone has this open file. An flock lock belongs to the
    // open file, and if the parent shared it the lock would outlive the child.
    const int fd = ::open(file.c_str(), O_RDONLY);
    // The _exit call ends the child without running the test program's exit handlers or flushing
    // its copied output buffers.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own write end, so if the child exits without the lock, read returns
  // 0 instead of waiting for ever. A failed fork gives -1 and skips the read.
  const bool locked = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return locked ? child : -1;
}

// A claim is held exactly while its poll lives: no process id is read, so
// a reused pid or a home without /proc cannot mislead, and a poll killed but
// not yet reaped (a zombie) has let its claim go.
TEST(Claims, AreHeldWhileTheirLockIsAndFreeOnceItsHolderDies) {
  ClaimFixture fixture;
  auto dir = HomeDir::open({fixture.path, {}});
  ASSERT_TRUE(dir);
  const pid_t holder = lock_in_child(fixture.path / fixture.claim);
  ASSERT_GT(holder, 0);
  auto names = takeable_messages(*dir);
  // A held claim is still listed; whether it can really be taken is decided afterwards by its
  // lock.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_FALSE(is_claim_free(*dir, names[0]));
  EXPECT_FALSE(claim_message(*dir, names[0], {})) << "a live poll's claim was taken";
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  // kill may return before the child has ended. Waiting for its end makes sure the lock is gone
  // before the claim is tried, and WNOWAIT leaves the child unreaped.
  siginfo_t info{};
  // Not reaped: it stays a zombie until the waitpid below.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(holder), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(is_claim_free(*dir, names[0]));
  auto claim = claim_message(*dir, names[0], {});
  ::waitpid(holder, nullptr, 0);
  ASSERT_TRUE(claim) << "the claim of a poll that died was not taken over";
  // Taking the claim over also renames it, from process 1 in the fixture to this process, with the
  // base name unchanged.
  EXPECT_EQ(claim->name, claim_name(fixture.base, ::getpid()));
  ASSERT_TRUE(read_claimed(*claim).message);
  // The second read must give the same content, so reading a claim neither removes it nor depends
  // on where an earlier read stopped.
  EXPECT_EQ(read_claimed(*claim).message->body, "body");
  // Held by this process now, through its own lock.
  auto again = takeable_messages(*dir);
  ASSERT_EQ(again.size(), 1u);
  // Flock locks conflict between separate openings of a file even within one process, so this is
  // refused as long as the claim object above is alive.
  EXPECT_FALSE(claim_message(*dir, again[0], {}));
}

// Nothing is ever renamed over an entry that exists.
TEST(HomeDirs, MoveNewNeverReplaces) {
  ClaimFixture fixture;
  auto dir = HomeDir::open({fixture.path, {}});
  ASSERT_TRUE(dir);
  std::ofstream(fixture.path / "other") << "other";
  // move_new returns an error code, where a value that converts to false means success. A refused
  // move must leave the source where it was.
  EXPECT_EQ(dir->move_new("other", fixture.claim), std::errc::file_exists);
  EXPECT_TRUE(std::filesystem::exists(fixture.path / "other"));
  EXPECT_FALSE(dir->move_new("other", "fresh"));
  EXPECT_TRUE(std::filesystem::exists(fixture.path / "fresh"));
  EXPECT_FALSE(std::filesystem::exists(fixture.path / "other"));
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
  // The link is tried in the middle of the path and at its end. "a/../a" would end up inside the
  // root, yet it is refused like "../x": a step upwards is not allowed, wherever it leads.
  for (const char* rel : {"link/b", "link", "a/../a", "../x"}) {
    const auto opened = open_directory_stepwise(root_fd, rel);
    EXPECT_FALSE(opened) << rel;
    // Opening a link as a directory without following it can fail with more than one error code,
    // depending on the flags used, so the test accepts several.
    EXPECT_TRUE(opened.error() == std::errc::too_many_symbolic_link_levels ||
                opened.error() == std::errc::not_a_directory ||
                opened.error() == std::errc::cross_device_link)
        << rel;
  }
  ::close(root_fd);
  std::filesystem::remove_all(root);
}

TEST(MessageContent, KeepsSenderAndBodyBytes) {
  // The explicit length of 5 keeps the NUL, which would otherwise end the string. The newline
  // inside the body shows that only the first newline of the message separates sender from body.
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
  // Writing the parsed record again must give the same bytes, which shows that no member is lost
  // or altered on the way.
  EXPECT_EQ(to_json_text(*parsed), text);
  EXPECT_FALSE(parse_info_record("[1,2]"));
  EXPECT_FALSE(parse_info_record("{not json"));
}

// A session id is the environment's bytes; JSON holds only UTF-8, so one
// that is not UTF-8 is kept beside its readable form and read back exactly.
TEST(InfoRecordText, KeepsSessionIdBytesThatAreNotUtf8) {
  // The values are a byte that is never valid UTF-8, the replacement character itself, a sequence
  // cut short and the empty string. The first two could share one readable form, so they must
  // still come back as different ids.
  for (const std::string& session :
       {std::string("\xff"), std::string("\xef\xbf\xbd"), std::string("a\xc3"), std::string()}) {
    InfoRecord record{"bird", 1, "listen", "2026-01-01T00:00:00Z", session, "listener"};
    auto parsed = parse_info_record(to_json_text(record));
    ASSERT_TRUE(parsed) << to_json_text(record);
    EXPECT_EQ(parsed->session_id, session) << to_json_text(record);
  }
  // The replacement character is valid UTF-8 in its own right, so it needs no extra member; the
  // byte 0xFF does, and is kept as the hex digits "ff".
  const std::string valid = to_json_text({"b", 1, "listen", "t", "\xef\xbf\xbd", "listener"});
  EXPECT_EQ(valid.find("session_id_bytes"), std::string::npos) << valid;
  EXPECT_NE(to_json_text({"b", 1, "listen", "t", "\xff", "listener"})
                .find(R"(,"state":"listener","session_id_bytes":"ff"})"),
            std::string::npos);
  // Hex with an odd number of digits, or with characters that are not digits, makes the whole
  // record unreadable instead of yielding a shortened id.
  EXPECT_FALSE(parse_info_record(R"({"vesk_id":"b","session_id_bytes":"f"})"));
  EXPECT_FALSE(parse_info_record(R"({"vesk_id":"b","session_id_bytes":"zz"})"));
  EXPECT_FALSE(parse_info_record(std::string(100000, '[')));
}

// In {"a":"\\",[[]]} the escaped backslash does not escape the quote after it, so the string ends
// there and the brackets count: one brace and two brackets make 3, over the limit of 2. In the row
// before it the quote itself is escaped, so the brackets stay inside the string. Surplus closing
// brackets must not upset the count.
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
    // The text is cut for the message because one row is 100000 characters long.
    EXPECT_EQ(json_nesting_within(c.text, c.limit), c.within) << c.text.substr(0, 40);
  }
}

TEST(JsonText, ObjectsAreCompactEscapedUtf8InOrder) {
  // The string mixes a quote, a backslash, a newline, a control byte and a byte that is not UTF-8.
  // The first four must come out as JSON escapes and the last as the replacement character, while
  // the text given to json goes in as it is.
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
  // The second text ends in the middle of a two-byte character, which is not valid.
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
  EXPECT_FALSE(is_valid_utf8("caf\xc3"));
}

TEST(JsonText, ObjectsAreReadAsStringsIntegersAndOthers) {
  auto members = parse_json_object(
      R"({"s":"caf\u00e9","i":-7,"f":1.5,"o":{"s":"x"},"d":"first","d":"last"})");
  ASSERT_TRUE(members);
  // Six members are written, but d appears twice and the later value wins. The s inside o must not
  // replace the outer one.
  EXPECT_EQ(members->size(), 5u);
  EXPECT_EQ(members->at("s").kind, JsonMember::Kind::string);
  EXPECT_EQ(members->at("s").string, "caf\xc3\xa9");
  EXPECT_EQ(members->at("i").kind, JsonMember::Kind::integer);
  EXPECT_EQ(members->at("i").integer, -7);
  // A fraction is not rounded to an integer; like a nested object, it is only marked as other.
  EXPECT_EQ(members->at("f").kind, JsonMember::Kind::other);
  EXPECT_EQ(members->at("o").kind, JsonMember::Kind::other);
  EXPECT_EQ(members->at("d").string, "last");
  // Not one object, or nested deeper than the limit (though valid JSON).
  for (const std::string& text :
       {std::string("[1]"), std::string("\"s\""), std::string("{"), std::string("{} {}"),
        std::string(""),
        R"({"a":)" + std::string(max_json_depth, '[') + std::string(max_json_depth, ']') + "}"}) {
    // The last text is valid JSON, but its object adds one level to max_json_depth nested arrays,
    // so it is just over the limit.
    EXPECT_FALSE(parse_json_object(text)) << text.substr(0, 40);
  }
}

// A line is refused when a member is missing or has the wrong type, when the object is not closed,
// and when an extra member nests too deeply, even though the three expected ones are there.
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
