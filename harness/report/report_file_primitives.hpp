#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "harness/report/report_file.hpp"

namespace harness {

// The report files of every platform: what they share (report_file.cpp)
// and the calls each platform's source gives it.

/// The message of a report file that cannot be written at `path` for
/// `reason`, shared by every platform's report files.
std::string cannot_write(std::string_view path, std::string_view reason);

/// The same for a failed write_all result or an errno (`error`), in the
/// system's words.
std::string cannot_write(std::string_view path, int error);

/// A name beside `file` that no other file has: `FILE.XXXXXX`, its letters
/// drawn from `random`.
std::string temporary_name(const std::string& file, std::mt19937_64& random);

// Each platform's own:

/// Opens the file `target` streams to, for writing: its descriptor, or why
/// it cannot be opened.
std::variant<int, std::string> open_streamed(const ReportTarget& target);

/// What making a temporary file came to: its descriptor; or that another
/// file has its name (another name is drawn); or why it cannot be made.
struct MadeTemporary {
  int fd = -1;
  bool name_taken = false;
  std::string reason;
};

/// Makes the new file `name` for writing, with what `target.existing`
/// keeps of the file it replaces; removes it again when that fails.
MadeTemporary make_temporary(const std::string& name, const ReportTarget& target);

/// Closes the descriptor `fd`: 0, or the errno of a close that failed.
int close_report(int fd) noexcept;

/// Removes the run's own temporary file `path`: 0 (also when it is gone
/// already), or the errno of a removal that failed.
int remove_temporary(const std::string& path) noexcept;

/// Removes `path` after a failure that `reason` tells, and adds to it the
/// file's name when it cannot be removed, so that what is left is not lost.
void remove_after_failure(const std::string& path, std::string& reason);

/// Renames `temporary` to `file`, replacing what is there: nothing, or why
/// it cannot.
std::optional<std::string> put_in_place(const std::string& temporary, const std::string& file);

}  // namespace harness
