/*
 * Keeps a picture of what a run still has outstanding, removes the homes and files in it, and
 * words the note about that. Each message goes through take_record in the order it arrived,
 * because a settling record erases what an earlier one inserted. After a link closes without a
 * clean end, remove_what_is_left works through the remaining entries and fills a ClearedUp, which
 * cleared_up_note turns into a single line.
 */
#include "harness/guardian/guardian.hpp"

#include <filesystem>
#include <system_error>

#include "harness/guardian/guardian_watch.hpp"
#include "harness/text/path_text.hpp"
#include "files/files.hpp"

namespace harness {

GuardianStart no_guardian(const process::Environment&, GuardianLink::Notice) {
  return {std::make_unique<GuardianLink>(), {}};
}

bool is_guardian_call(int argc, char** argv) {
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == guardian_argument;
}

namespace {

// A NUL ends a part, so "a\0b\0" gives "a" and "b" with no empty part after them, while a leading
// NUL gives an empty first part.
std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const auto end = text.find('\0');
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string count_of(std::size_t number, std::string_view one, std::string_view many) {
  return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

}  // namespace

// Gives -1 for text that has no number or overflows: the test for a positive id rejects it, and an
// erase finds no such entry.
std::int64_t record_number(std::string_view text) {
  try {
    return std::stoll(std::string(text));
  } catch (const std::exception&) {
    return -1;
  }
}

void take_record(GuardianWatch& watched, std::string_view message) {
  // front() on an empty view is undefined, so this comes first.
  if (message.empty()) return;
  const auto kind = static_cast<GuardianRecord>(message.front());
  const std::string_view text = message.substr(1);
  switch (kind) {
    case GuardianRecord::group:
      if (const auto id = record_number(text); id > 0) watched.groups.insert(id);
      return;
    case GuardianRecord::group_reaped:
      watched.groups.erase(record_number(text));
      return;
    case GuardianRecord::home: {
      std::vector<std::string> parts = split_at_nul(text);
      if (parts.empty() || parts.front().empty()) return;
      // The path is moved out before the erase, leaving just the variable names as the value. A
      // repeated home replaces its earlier names.
      std::string path = std::move(parts.front());
      parts.erase(parts.begin());
      watched.homes[std::move(path)] = std::move(parts);
      return;
    }
    case GuardianRecord::home_settled:
      watched.homes.erase(std::string(text));
      return;
    case GuardianRecord::file:
      watched.files.insert(std::string(text));
      return;
    case GuardianRecord::file_settled:
      watched.files.erase(std::string(text));
      return;
    case GuardianRecord::keep_homes:
      watched.keep_homes = true;
      return;
    case GuardianRecord::clean_end:
      watched.clean_end = true;
      return;
  }
}

void remove_what_is_left(const GuardianWatch& watched, ClearedUp& cleared) {
  for (const auto& [path, variables] : watched.homes) {
    // Tested here rather than when a home is recorded, so the setting also covers homes that
    // arrived before it.
    if (watched.keep_homes) {
      cleared.kept += (cleared.kept.empty() ? "" : ", ") + shown_in_note(path);
      continue;
    }
    // One home that fails must not stop the rest; its text starts with "; " so that the note can
    // append it as it stands.
    try {
      files::remove_tree(text_path(path));
      ++cleared.homes;
    } catch (const std::system_error& error) {
      cleared.trouble += "; " + shown_in_note(path) + " could not be removed: " +
                         error.code().message();
    }
  }
  for (const std::string& path : watched.files) {
    std::error_code error;
    std::filesystem::remove(text_path(path), error);
    // A file that was already gone sets no error and is counted as removed.
    if (error) {
      cleared.trouble += "; " + shown_in_note(path) + " could not be removed: " + error.message();
    } else {
      ++cleared.files;
    }
  }
}

std::string shown_in_note(std::string_view path) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char byte : path) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters. Byte 0x1b comes out as \x1b, from digits 1 and 11.
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\n') {
      text += "\\n";
    } else if (code < 0x20 || code == 0x7f) {
      text += "\\x";
      text += digits[code >> 4];
      text += digits[code & 15];
    } else {
      text += byte;
    }
  }
  return text;
}

std::string cleared_up_note(const ClearedUp& cleared) {
  std::string note = "warning: the suite ended before its run did; its guardian ended " +
                     count_of(cleared.processes, "process", "processes") + ", removed " +
                     count_of(cleared.homes, "home", "homes") + " and " +
                     count_of(cleared.files, "temporary report file", "temporary report files");
  if (!cleared.kept.empty()) note += "; homes kept: " + cleared.kept;
  return note + cleared.trouble + "\n";
}

}  // namespace harness
