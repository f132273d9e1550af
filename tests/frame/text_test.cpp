/*
 * Checks the text helpers on small inputs with exact results: decoding bytes that may not be
 * UTF-8, quoting text for messages, and filling a message's braces. The decoding cases form a
 * table in which every row also tests is_valid_utf8.
 */
#include "frame/text.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view fffd = "\xEF\xBF\xBD";

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int index = 0; index < times; ++index) out += text;
  return out;
}

struct LossyCase {
  std::string_view name;
  std::string input;
  std::string expected;
};

// GoogleTest calls this to print a row, so a failure shows the row's name and not its raw bytes.
void PrintTo(const LossyCase& row, std::ostream* out) { *out << row.name; }

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const LossyCase& row = GetParam();
  EXPECT_EQ(frame::utf8_lossy(row.input), row.expected);
  // Text is valid exactly when decoding changes nothing. This holds for U+FFFD itself too, which
  // is valid input and comes back as it was.
  EXPECT_EQ(frame::is_valid_utf8(row.input), row.input == row.expected);
}

// A sequence that starts well and breaks off gives one U+FFFD: E2 82 before x is one, and so is F0
// 9F 98. Where the second byte cannot follow the first, each byte counts alone, so F0 80 80 gives
// three.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    testing::Values(
        LossyCase{"ascii", "SENT:recvr\n", "SENT:recvr\n"},
        LossyCase{"multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                  "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        LossyCase{"replacement_itself", std::string(fffd), std::string(fffd)},
        LossyCase{"stray_byte", "a\xFF" "b", std::string("a").append(fffd).append("b")},
        LossyCase{"overlong_four", "\xF0\x80\x80", repeat(fffd, 3)},
        LossyCase{"truncated_four", "\xF0\x9F\x98", repeat(fffd, 1)},
        LossyCase{"truncated_then_text", "\xE2\x82x", std::string(fffd) + "x"},
        LossyCase{"surrogate", "\xED\xA0\x80", repeat(fffd, 3)},
        LossyCase{"overlong_two", "\xC0\xAF", repeat(fffd, 2)},
        LossyCase{"above_max", "\xF4\x90\x80\x80", repeat(fffd, 4)},
        LossyCase{"lone_continuations", "\x80\xBF", repeat(fffd, 2)},
        LossyCase{"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(frame::quoted("plain"), "\"plain\"");
  EXPECT_EQ(frame::quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(frame::quoted("l1\r\nt\t"), R"("l1\r\nt\t")");
  EXPECT_EQ(frame::quoted("\x1b[0m\x7f"), R"("\u{1b}[0m\u{7f}")");
  EXPECT_EQ(frame::quoted(std::string("\0", 1)), R"("\u{0}")");
  // C2 85 is the control character U+0085 and is escaped; C3 A9 is a letter and stays.
  EXPECT_EQ(frame::quoted("\xC2\x85\xC3\xA9"), "\"\\u{85}\xC3\xA9\"");
}

TEST(FillBraces, ReplacesTheFirstPairOnly) {
  // The text put in is not searched again, so its own braces stay.
  EXPECT_EQ(frame::fill_braces("got: {} and {}", "X{}"), "got: X{} and {}");
  EXPECT_EQ(frame::fill_braces("no braces", "X"), "no braces");
  EXPECT_EQ(frame::fill_braces("{}", ""), "");
}

}  // namespace
