#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "process/utf8.hpp"

namespace harness {

/// UTF-8 read and written by hand (process/utf8.hpp): the character that
/// stands for bytes that are not UTF-8, one character read from bytes that
/// may not be UTF-8 (each maximal subpart of an ill-formed sequence is one
/// U+FFFD), and a character appended as UTF-8.
using process::append_utf8;
using process::decode_utf8;
using process::DecodedChar;
using process::replacement_character;

/// `bytes` as UTF-8 text: each maximal subpart of an ill-formed sequence
/// becomes U+FFFD; valid text comes out unchanged.
std::string utf8_lossy(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// True for the C0 controls, DEL and the C1 controls (U+0080..U+009F, which
/// some terminals obey like ESC sequences).
bool is_control(char32_t code);

/// Writes the escape of one character to `out` and returns true, or returns
/// false to have the character copied as it is.
using EscapeRule = bool (*)(std::string& out, char32_t code);

/// The one escaper every writer of outside text uses: `bytes` read character
/// by character (see `decode_utf8`, so the result is always valid UTF-8),
/// each passed through `rule`.
std::string escape(std::string_view bytes, EscapeRule rule);

/// The backslash escape of a control character, the same in every place text
/// is shown: `\n`, `\r` and `\t` for those three, `\u{1b}` (hex) for others.
void append_control_escape(std::string& out, char32_t code);

/// `text` with every control character other than line feed and tab shown as
/// a backslash escape (`\r`, `\u{1b}`, `\u{9b}`), so that text a tool wrote
/// cannot move the cursor, set a window title or hide what follows when it is
/// shown on a terminal; bytes that are not UTF-8 become U+FFFD.
std::string visible_text(std::string_view text);

/// `text` on one line, for a `#` comment a shell may be given or a note on
/// stderr: every control character, line feed and tab included, as a
/// backslash escape (a newline as `\n`), so that no part of it can start a
/// line of its own, where a pasted comment would run it as a command; bytes
/// that are not UTF-8 become U+FFFD.
std::string comment_text(std::string_view text);

/// `word` as one word of a POSIX shell line: unchanged when it holds only
/// characters no shell treats specially, else in single quotes, so that no
/// byte of it runs. Quoting keeps a newline in the word, so a word shown in a
/// comment goes through comment_text instead.
std::string shell_quote(std::string_view word);

/// `text` in double quotes, with '"' and '\\' escaped and every control
/// character written as its escape (`\n`, `\r`, `\t`, `\u{1b}`, ...), for
/// failure messages that show captured output quoted; bytes that are not
/// UTF-8 become U+FFFD.
std::string quoted(std::string_view text);

/// `text` as a JSON string literal, quotes included: quote, backslash and
/// every control character below U+0020 escaped; bytes that are not UTF-8
/// become U+FFFD (see `escape`), so the line always parses. The one JSON
/// escaper: every JSON text the project writes quotes its strings with it.
std::string json_string(std::string_view text);

/// `elapsed` in seconds with two decimals and a '.', whatever the locale.
std::string seconds_2(std::chrono::duration<double> elapsed);
/// `elapsed` in seconds with three decimals and a '.', whatever the locale.
std::string seconds_3(std::chrono::duration<double> elapsed);
/// `duration` in seconds as short as it is exact: an integer for whole
/// seconds ("60"), else with the fraction it has ("0.15"), never "0".
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace harness
