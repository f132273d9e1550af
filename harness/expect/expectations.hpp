#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/case/case.hpp"
#include "harness/case/result.hpp"

namespace harness {

/// The systems an expectations line may be limited to. A build is exactly
/// one of them: Linux, Windows, or a POSIX system that is not Linux.
enum class Platform { linux_system, windows_system, posix_system };

/// The system this build is for: a POSIX-only build (without the Linux
/// units) is `posix_system` also on Linux, as it is what macOS and the BSDs
/// build.
Platform this_platform();

/// The tag an expectations line names `platform` by: "linux", "windows",
/// "posix".
std::string_view platform_tag(Platform platform);

/// One line of an expectations file that names a case: what it expects of
/// the case, on which systems, the text its failure must show and why.
///
///     NAME OUTCOME [TAG,...] "TEXT" -- REASON
///
/// OUTCOME is `fail`, `flaky` or `skip`; the tags and the text are optional
/// (a `skip` line has no text); the reason is not.
struct ExpectationEntry {
  std::string case_name;
  Expected outcome = Expected::fail;
  /// The systems it applies to; empty: every system.
  std::vector<Platform> platforms;
  /// What the failure's message must contain, when it says.
  std::optional<std::string> text;
  std::string reason;

  /// Whether it applies to a build for `platform`.
  bool applies_to(Platform platform) const;
};

/// A line of an expectations file: an entry, or a comment or blank line
/// kept as written.
struct ExpectationLine {
  /// The line as written, without its line break.
  std::string text;
  std::optional<ExpectationEntry> entry;
};

/// An expectations file as read: every line in order, each case named on
/// one line at most.
struct Expectations {
  /// The path as given, as reports name it.
  std::string file;
  std::vector<ExpectationLine> lines;
  /// Whether its lines end in CR LF.
  bool crlf = false;

  /// The line (0-based) that names `name`, whatever its systems.
  std::optional<std::size_t> line_of(std::string_view name) const;
  /// The entry for `name` when it applies to `platform`; null otherwise.
  const ExpectationEntry* applying(std::string_view name, Platform platform) const;
  /// "FILE:LINE" for the line at `index` (0-based).
  std::string where(std::size_t index) const;
};

/// Reads `text` as the expectations file `file`, every case name checked
/// against `table`. Refuses an unknown case, a case named twice, an unknown
/// outcome or tag, a text where none may stand, a missing reason: the
/// reason is "FILE:LINE: what is wrong".
std::variant<Expectations, std::string> parse_expectations(std::string_view text, std::string file,
                                                           std::span<const CaseDesc> table);

/// What reading the file at `path` came to: its expectations, why it cannot
/// be used (the OS error, or what parse_expectations refuses), or, when
/// `missing_is_empty` and there is no file, none.
std::variant<Expectations, std::string> read_expectations(const std::string& path,
                                                          std::span<const CaseDesc> table,
                                                          bool missing_is_empty = false);

/// `entry` as a line of the file, in the form parse_expectations reads.
std::string entry_line(const ExpectationEntry& entry);

/// The whole file: each line, with the line break the file uses.
std::string expectations_text(const Expectations& expectations);

}  // namespace harness
