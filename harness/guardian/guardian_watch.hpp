#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// The guardian's side of its link (guardian.hpp), the same on every system:
// what the run's records leave it answerable for, and what it does with the
// homes and files it finds there when the suite has died.

/// What the run is answerable for now, as its records left it.
struct GuardianWatch {
  std::set<std::int64_t> groups;                          ///< leaders' process ids
  std::map<std::string, std::vector<std::string>> homes;  ///< path (UTF-8): its variables
  std::set<std::string> files;                            ///< temporary report files (UTF-8)
  bool keep_homes = false;
  bool clean_end = false;
};

/// Applies one record's message (its kind's byte and its text) to `watched`;
/// one it cannot read changes nothing.
void take_record(GuardianWatch& watched, std::string_view message);

/// A record's number (a group's id); -1 when the text is none.
std::int64_t record_number(std::string_view text);

/// What the guardian did for a suite that died, for its note.
struct ClearedUp {
  std::size_t processes = 0;  ///< processes it ended
  std::size_t homes = 0;      ///< homes it removed
  std::size_t files = 0;      ///< temporary report files it removed
  std::string kept;           ///< the homes it named and kept, ", " between
  std::string trouble;        ///< "; " and what it could not do, for each
};

/// Removes the homes still recorded (names them instead under
/// `--keep-homes`) and the temporary report files, through the process
/// layer's removal, which follows no link; counts them in `cleared`.
void remove_what_is_left(const GuardianWatch& watched, ClearedUp& cleared);

/// `path` as the note shows it: on its line, a control byte as an escape.
std::string shown_in_note(std::string_view path);

/// The guardian's one line on stderr, its newline included.
std::string cleared_up_note(const ClearedUp& cleared);

}  // namespace harness
