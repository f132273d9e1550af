// The conversions between UTF-8 and UTF-16, run under wine on the build
// machines: what each form cannot hold becomes U+FFFD, never an error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "process/wide_text_windows.hpp"

namespace {

// One U+FFFD in each form.
constexpr std::string_view fffd = "\xEF\xBF\xBD";
// One UTF-16 unit, where the UTF-8 form above takes three bytes.
constexpr std::wstring_view wide_fffd = L"\xFFFD";

std::string repeat(std::string_view text, int count) {
  std::string out;
  for (int index = 0; index < count; ++index) out += text;
  return out;
}

// The type of the text picks the overload, so fffd and wide_fffd each repeat in their own form.
std::wstring repeat(std::wstring_view text, int count) {
  std::wstring out;
  for (int index = 0; index < count; ++index) out += text;
  return out;
}

struct ToWideCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

// A sequence cut short is replaced as one part: E6 97 gives one U+FFFD, and F0 9F 98 before z
// gives one and keeps the z. Where the second byte can never follow the first, as in E0 80, ED A0
// or F4 90, each byte is replaced by itself, so ED A0 80 gives three. In these literals a hex
// escape takes every hex digit after it, so the next letter must not be one; j and z are not.
TEST(WideText, Utf8BecomesUtf16WithEachIllFormedPartAsOneReplacement) {
  const std::vector<ToWideCase> cases = {
      {"empty", "", L""},
      {"ascii", "plain text 09~", L"plain text 09~"},
      {"bmp", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xE6\x97\xA5", L"d\x00E9j\x00E0 \x20AC \x65E5"},
      {"astral", "a\xF0\x9F\x98\x80z", L"a\xD83D\xDE00z"},
      {"invalid_byte", "a\xFFz", L"a\xFFFDz"},
      {"stray_continuation", "\x80z", L"\xFFFDz"},
      {"truncated", "\xE6\x97", std::wstring(wide_fffd)},
      {"truncated_then_ascii", "\xF0\x9F\x98z", L"\xFFFDz"},
      {"overlong_two", "\xC0\xAF", repeat(wide_fffd, 2)},
      {"overlong_three", "\xE0\x80\xAF", repeat(wide_fffd, 3)},
      {"overlong_four", "\xF0\x80\x80\xAF", repeat(wide_fffd, 4)},
      {"encoded_surrogate", "\xED\xA0\x80", repeat(wide_fffd, 3)},
      {"past_last_code_point", "\xF4\x90\x80\x80", repeat(wide_fffd, 4)},
      {"replacement_itself", std::string(fffd), std::wstring(wide_fffd)},
  };
  for (const ToWideCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(process::to_wide(entry.utf8), entry.utf16);
  }
}

struct ToUtf8Case {
  const char* name;
  std::wstring utf16;
  std::string utf8;
  bool exact;  // no unpaired surrogate: exact_utf8 gives the same text
};

// D83D followed by DE00 is one character, U+1F600, four bytes in UTF-8. A high surrogate with no
// low one right after it is replaced alone and takes nothing with it: in D83D D83D DE00 the first
// becomes U+FFFD and the other two still pair.
TEST(WideText, Utf16BecomesUtf8WithUnpairedSurrogatesAsReplacements) {
  const std::vector<ToUtf8Case> cases = {
      {"empty", L"", "", true},
      {"ascii", L"plain text 09~", "plain text 09~", true},
      {"bmp", L"d\x00E9j\x00E0 \x20AC \x65E5", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xE6\x97\xA5",
       true},
      {"astral", L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z", true},
      {"unpaired_high", L"a\xD83Dz", "a\xEF\xBF\xBDz", false},
      {"unpaired_high_at_end", L"a\xD83D", "a\xEF\xBF\xBD", false},
      {"unpaired_low", L"a\xDE00z", "a\xEF\xBF\xBDz", false},
      {"reversed_pair", L"\xDE00\xD83D", repeat(fffd, 2), false},
      {"high_before_pair", L"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
  };
  for (const ToUtf8Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(process::to_utf8(entry.utf16), entry.utf8);
    // Where to_utf8 puts a replacement, exact_utf8 gives no value at all, so a caller can tell
    // that the text would have changed.
    const std::optional<std::string> exact = process::exact_utf8(entry.utf16);
    if (entry.exact) {
      ASSERT_TRUE(exact.has_value());
      EXPECT_EQ(*exact, entry.utf8);
      // Valid text comes back as it was.
      EXPECT_EQ(process::to_wide(*exact), entry.utf16);
    } else {
      EXPECT_FALSE(exact.has_value());
    }
  }
}

}  // namespace
