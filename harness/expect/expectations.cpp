/*
 * Reads a file of expected case outcomes, at most one entry per case, and writes such lines back.
 * `read_expectations` loads the bytes and `parse_expectations` walks the lines; one that is
 * neither blank nor a comment goes to `read_entry` and on to `read_details`, which take pieces off
 * its left end. An error in a line is thrown as `LineError` and becomes a message with file and
 * line number. Each line's text is kept beside its entry, so `expectations_text` writes comments
 * and blank lines back too.
 */
#include "harness/expect/expectations.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "harness/text/path_text.hpp"

namespace harness {

namespace {

// A carriage return is a blank too, so that a line a CR LF file left one in
// reads as the same line written again.
constexpr std::string_view blanks = " \t\r";

// Text made of blanks alone gives an empty view; the early return keeps npos out of the arithmetic
// below.
std::string_view trim(std::string_view text) {
  const auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// The next word of `rest` (up to a blank), taken off it.
std::string_view take_word(std::string_view& rest) {
  rest = trim(rest);
  const auto end = std::min(rest.find_first_of(blanks), rest.size());
  const auto word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// Compares with `expected_word`, which `entry_line` also writes, so reading and writing share one
// spelling.
std::optional<Expected> outcome_of(std::string_view word) {
  for (const Expected expected : {Expected::fail, Expected::flaky, Expected::skip}) {
    if (word == expected_word(expected)) return expected;
  }
  return std::nullopt;
}

std::optional<Platform> platform_of(std::string_view tag) {
  for (const Platform platform :
       {Platform::linux_system, Platform::windows_system, Platform::posix_system}) {
    if (tag == platform_tag(platform)) return platform;
  }
  return std::nullopt;
}

// What a line is wrong with, or nothing: an error of the line is thrown
// from deep in it and caught where the line's number is known.
struct LineError {
  std::string what;
};

// "[linux,windows]" at the start of `rest`, taken off it.
std::vector<Platform> take_platforms(std::string_view& rest) {
  // The caller has checked that `rest` starts with `[`. For "[linux, windows] -- x" the bracket
  // closes at 15 and `tags` becomes "linux, windows".
  const auto close = rest.find(']');
  if (close == std::string_view::npos) throw LineError{"`[` without its `]`"};
  std::string_view tags = rest.substr(1, close - 1);
  rest.remove_prefix(close + 1);
  std::vector<Platform> platforms;
  while (true) {
    const auto comma = std::min(tags.find(','), tags.size());
    const auto tag = trim(tags.substr(0, comma));
    const auto platform = platform_of(tag);
    if (!platform) {
      throw LineError{"unknown platform `" + std::string(tag) + "` (linux, windows or posix)"};
    }
    // A platform named twice is kept once, without an error.
    if (std::find(platforms.begin(), platforms.end(), *platform) == platforms.end()) {
      platforms.push_back(*platform);
    }
    // On the last tag `comma` was clamped to the size. A trailing comma, as in "[linux,]", goes
    // round once more with an empty tag, which is refused as unknown; "[]" is refused the same
    // way.
    if (comma == tags.size()) break;
    tags.remove_prefix(comma + 1);
  }
  return platforms;
}

// A quoted text at the start of `rest`, taken off it: `\"` and `\\` stand
// for a quote and a backslash.
std::string take_text(std::string_view& rest) {
  std::string text;
  // Starts at 1 to pass the opening quote, which the caller has checked.
  for (std::size_t at = 1; at < rest.size(); ++at) {
    const char c = rest[at];
    if (c == '"') {
      rest.remove_prefix(at + 1);
      if (text.empty()) throw LineError{"an empty text, which every failure shows: leave it out"};
      return text;
    }
    if (c == '\\') {
      if (at + 1 == rest.size() || (rest[at + 1] != '"' && rest[at + 1] != '\\')) {
        throw LineError{R"(a backslash in a text stands before `"` or `\` alone)"};
      }
      // Steps onto the escaped character, so the line below appends it as it is and an escaped
      // quote does not end the text: "a\"b" reads as a"b.
      ++at;
    }
    text += rest[at];
  }
  throw LineError{"a text without its closing `\"`"};
}

// The rest of an entry after its outcome: tags, text, reason.
void read_details(std::string_view rest, ExpectationEntry& entry) {
  rest = trim(rest);
  if (rest.starts_with('[')) {
    entry.platforms = take_platforms(rest);
    rest = trim(rest);
  }
  if (rest.starts_with('"')) {
    if (entry.outcome == Expected::skip) throw LineError{"a `skip` line takes no text"};
    entry.text = take_text(rest);
    rest = trim(rest);
  }
  if (rest.empty()) throw LineError{"no reason: end the line with `-- REASON` (a reason or a link)"};
  // The dashes must stand alone: "--x" is unexpected, while a bare "--" passes here and fails
  // below for its empty reason.
  if (!rest.starts_with("--") || (rest.size() > 2 && blanks.find(rest[2]) == std::string_view::npos)) {
    throw LineError{"unexpected `" + std::string(take_word(rest)) +
                    R"(`: after the outcome come [platforms], "text" and -- REASON, in that order)"};
  }
  entry.reason = std::string(trim(rest.substr(2)));
  if (entry.reason.empty()) throw LineError{"no reason after `--`"};
}

// Expects a trimmed line that is not empty. The name must match a case in the table exactly, so
// renaming or removing a case makes its line an error until the file is changed too.
ExpectationEntry read_entry(std::string_view line, std::span<const CaseDesc> table) {
  ExpectationEntry entry;
  std::string_view rest = line;
  entry.case_name = std::string(take_word(rest));
  const bool known = std::any_of(table.begin(), table.end(), [&](const CaseDesc& desc) {
    return desc.name == entry.case_name;
  });
  if (!known) throw LineError{"no case is named `" + entry.case_name + "`"};
  const auto word = take_word(rest);
  if (word.empty()) throw LineError{"no outcome after the case's name (fail, flaky or skip)"};
  const auto outcome = outcome_of(word);
  if (!outcome) {
    throw LineError{"unknown outcome `" + std::string(word) + "` (fail, flaky or skip)"};
  }
  entry.outcome = *outcome;
  read_details(rest, entry);
  return entry;
}

// Each line of `text` without its line break; whether they end in CR LF.
std::vector<std::string> split_lines(std::string_view text, bool& crlf) {
  std::vector<std::string> lines;
  crlf = false;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) {
      // The first line alone decides, so a file with mixed line ends is written back with the
      // first line's kind throughout.
      if (lines.empty()) crlf = true;
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    // A last line without a line feed has `end` equal to the size, and the clamp keeps the removal
    // in range. "a\n" gives one line, with no empty one after it.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The reverse of `take_text`: it escapes just the two characters that one accepts after a
// backslash.
std::string escaped_text(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// A Linux build where NATIVE_VESK_LINUX_UNITS is not set to a true value counts as posix, so
// entries tagged linux do not apply to it.
Platform this_platform() {
#if defined(_WIN32)
  return Platform::windows_system;
#elif defined(__linux__) && NATIVE_VESK_LINUX_UNITS
  return Platform::linux_system;
#else
  return Platform::posix_system;
#endif
}

std::string_view platform_tag(Platform platform) {
  switch (platform) {
    case Platform::linux_system:
      return "linux";
    case Platform::windows_system:
      return "windows";
    case Platform::posix_system:
      return "posix";
  }
  return "posix";
}

// An entry without tags applies everywhere. Tags are compared exactly: one tagged posix alone does
// not apply where `this_platform` gives linux.
bool ExpectationEntry::applies_to(Platform platform) const {
  return platforms.empty() || std::find(platforms.begin(), platforms.end(), platform) != platforms.end();
}

std::optional<std::size_t> Expectations::line_of(std::string_view name) const {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (lines[index].entry && lines[index].entry->case_name == name) return index;
  }
  return std::nullopt;
}

// Null means either that no line names the case or that its entry is for other platforms. The
// pointer leads into `lines`, so it must not be used after that vector changes.
const ExpectationEntry* Expectations::applying(std::string_view name, Platform platform) const {
  const auto index = line_of(name);
  if (!index) return nullptr;
  const ExpectationEntry& entry = *lines[*index].entry;
  return entry.applies_to(platform) ? &entry : nullptr;
}

// Takes a 0-based index and shows a 1-based line: index 0 of "f" is "f:1".
std::string Expectations::where(std::size_t index) const {
  return file + ':' + std::to_string(index + 1);
}

std::variant<Expectations, std::string> parse_expectations(std::string_view text, std::string file,
                                                           std::span<const CaseDesc> table) {
  Expectations expectations;
  expectations.file = std::move(file);
  for (std::string& line : split_lines(text, expectations.crlf)) {
    ExpectationLine read{std::move(line), std::nullopt};
    // A view into `read.text`, so `read` must not be moved until the entry has been read; the
    // entry holds its own strings.
    const auto content = trim(read.text);
    const std::size_t index = expectations.lines.size();
    if (!content.empty() && !content.starts_with('#')) {
      try {
        read.entry = read_entry(content, table);
      } catch (const LineError& error) {
        return expectations.where(index) + ": " + error.what;
      }
      // The current line is not in `lines` yet, so a match is an earlier one. This check is what
      // lets `line_of` stop at its first match.
      if (const auto first = expectations.line_of(read.entry->case_name)) {
        return expectations.where(index) + ": `" + read.entry->case_name +
               "` is named again (first on line " + std::to_string(*first + 1) + ")";
      }
    }
    expectations.lines.push_back(std::move(read));
  }
  return expectations;
}

std::variant<Expectations, std::string> read_expectations(const std::string& path,
                                                          std::span<const CaseDesc> table,
                                                          bool missing_is_empty) {
  const auto cannot_read = [&path](std::string_view reason) {
    return "cannot read the expectations file `" + path + "`: " + std::string(reason);
  };
  // A folder opens on some systems, and a read of it then only ends.
  std::error_code status_error;
  if (std::filesystem::is_directory(text_path(path), status_error)) {
    return cannot_read(std::generic_category().message(EISDIR));
  }
  // Cleared because a failed open is judged by errno below, and a stale ENOENT would pass for a
  // missing file.
  errno = 0;
  std::ifstream file(text_path(path), std::ios::binary);
  if (!file) {
    const int error = errno;
    // Only a file that does not exist may count as empty; one that cannot be opened for another
    // reason is still an error.
    if (error == ENOENT && missing_is_empty) return Expectations{path, {}, false};
    return cannot_read(error != 0 ? std::generic_category().message(error) : "it cannot be opened");
  }
  std::string text;
  // The final short read sets the stream's fail state yet delivers bytes, so the loop also tests
  // `gcount`: 5000 bytes arrive as 4096 and then 904.
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) text.append(chunk, file.gcount());
  if (file.bad()) return cannot_read("it cannot be read to its end");
  return parse_expectations(text, path, table);
}

// Writes the parts in the order `read_details` demands, so the line can be read back. It has no
// line break; `expectations_text` adds those.
std::string entry_line(const ExpectationEntry& entry) {
  std::string line = entry.case_name + ' ' + std::string(expected_word(entry.outcome));
  if (!entry.platforms.empty()) {
    line += " [";
    for (std::size_t index = 0; index < entry.platforms.size(); ++index) {
      if (index > 0) line += ',';
      line += platform_tag(entry.platforms[index]);
    }
    line += ']';
  }
  if (entry.text) line += ' ' + escaped_text(*entry.text);
  return line + " -- " + entry.reason;
}

// Every line gets an ending, so a file whose last line had none gains one.
std::string expectations_text(const Expectations& expectations) {
  const std::string_view end = expectations.crlf ? "\r\n" : "\n";
  std::string text;
  for (const ExpectationLine& line : expectations.lines) text.append(line.text).append(end);
  return text;
}

}  // namespace harness
