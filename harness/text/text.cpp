/*
 * Turns bytes from outside into text for terminals, shell lines, JSON and messages, and durations
 * into decimal seconds. The escaping functions other than shell_quote share one loop, escape,
 * which decodes a character at a time and offers it to a rule. A rule either appends its own form
 * and returns true, or declines and leaves the copying to the loop. Nothing is kept between calls.
 */
#include "harness/text/text.hpp"

#include <cstdint>
#include <cstdio>

namespace harness {

namespace {

bool copies_as_is(std::string&, char32_t) { return false; }

// Line feed and tab are declined so that text of several lines keeps its layout.
bool visible_rule(std::string& out, char32_t code) {
  if (!is_control(code) || code == '\n' || code == '\t') return false;
  append_control_escape(out, code);
  return true;
}

bool quoted_rule(std::string& out, char32_t code) {
  // Escaping the backslash too keeps a written \n apart from a real line feed, which also comes
  // out as \n.
  if (code == '"' || code == '\\') {
    out += '\\';
    out += static_cast<char>(code);
    return true;
  }
  if (!is_control(code)) return false;
  append_control_escape(out, code);
  return true;
}

}  // namespace

std::string escape(std::string_view bytes, EscapeRule rule) {
  std::string out;
  // Only a starting size: an escape is longer than the character it replaces, so the string may
  // still grow.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedChar decoded = decode_utf8(bytes, at);
    if (!rule(out, decoded.code)) {
      // A valid sequence is copied as it stands rather than encoded again.
      if (decoded.valid) {
        out.append(bytes.substr(at, decoded.length));
      } else {
        append_utf8(out, replacement_character);
      }
    }
    at += decoded.length;
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) { return escape(bytes, copies_as_is); }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedChar decoded = decode_utf8(bytes, at);
    if (!decoded.valid) return false;
    at += decoded.length;
  }
  return true;
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void append_control_escape(std::string& out, char32_t code) {
  switch (code) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  // Room for the longest case: three characters, eight hex digits, a brace and the terminator make
  // 13.
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%x}", static_cast<unsigned>(code));
  out += text;
}

std::string visible_text(std::string_view text) { return escape(text, visible_rule); }

namespace {

bool comment_rule(std::string& out, char32_t code) {
  if (!is_control(code)) return false;
  append_control_escape(out, code);
  return true;
}

bool plain_shell_word(std::string_view word) {
  // An empty word has to be quoted as '', or it would vanish from the command line.
  if (word.empty()) return false;
  for (const char c : word) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("_-./=:,+@%").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string comment_text(std::string_view text) { return escape(text, comment_rule); }

std::string shell_quote(std::string_view word) {
  if (plain_shell_word(word)) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string quoted(std::string_view text) { return '"' + escape(text, quoted_rule) + '"'; }

namespace {

bool json_rule(std::string& out, char32_t code) {
  switch (code) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\b':
      out += "\\b";
      return true;
    case '\f':
      out += "\\f";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  // JSON requires escapes only below U+0020, so DEL and the C1 controls are copied here, unlike in
  // the other rules.
  if (code >= 0x20) return false;
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
  out += text;
  return true;
}
// Integer arithmetic: printf's decimal point follows the locale.
template <typename Unit, long long PerSecond>
std::string fixed_seconds(std::chrono::duration<double> elapsed) {
  // Rounding comes before the split so that a carry reaches the whole seconds: 1.999 in hundredths
  // is 200 units, giving "2.00".
  const auto units = std::chrono::round<Unit>(elapsed).count();
  // Adding PerSecond and dropping the leading 1 keeps the zeros in front: 5 hundredths become 105,
  // then "05".
  const auto fraction = std::to_string(PerSecond + units % PerSecond).substr(1);
  return std::to_string(units / PerSecond) + '.' + fraction;
}

}  // namespace

std::string json_string(std::string_view text) { return '"' + escape(text, json_rule) + '"'; }

std::string seconds_2(std::chrono::duration<double> elapsed) {
  return fixed_seconds<std::chrono::duration<long long, std::centi>, 100>(elapsed);
}

std::string seconds_3(std::chrono::duration<double> elapsed) {
  return fixed_seconds<std::chrono::milliseconds, 1000>(elapsed);
}

std::string seconds_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  std::string text = std::to_string(ms / 1000) + '.';
  // For 150 ms this is "150", cut to "15" below for "0.15". Whole seconds returned earlier, so a
  // nonzero digit is left to stop the trimming.
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  while (fraction.ends_with('0')) fraction.pop_back();
  return text + fraction;
}

}  // namespace harness
