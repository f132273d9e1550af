#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace harness {

class GuardianLink;

/// What a report path names, found out before any case runs and before any
/// file is opened for writing, so that a refused run touches no file.
///
/// A path that names nothing or a regular file is *replaced*: the report is
/// written whole under a temporary name beside the file and renamed into
/// place, so a reader never sees half a report and an earlier report stays
/// until the new one is complete. A new file gets the mode `0666` less the
/// umask; an existing one keeps its mode (and, for root, its owner). A
/// symbolic link is followed: the file it points to is replaced the same
/// way, beside that file, and the link stays a link. Anything else (a FIFO,
/// a terminal, `/dev/stdout` or `/proc/self/fd/N` of a pipe) is *streamed*:
/// opened before the run and written straight into, once, when the report is
/// complete; never replaced.
///
/// On Windows (paths in UTF-8) the same, with what the system has: a file is
/// put in place with MoveFileExW, a read-only one is refused, links are
/// followed to the file they reach, and a device (`NUL`, `CON`, a path under
/// `\\.\`) is streamed.
struct ReportTarget {
  enum class Kind { replaced, streamed };

  /// The path as the command line gave it, for messages.
  std::string given;
  Kind kind = Kind::replaced;
  /// Replaced: the file to put in place, links followed. Streamed: the path
  /// to open.
  std::string file;
  /// What a replaced file keeps of the one there now.
  struct Existing {
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
  };
  /// Replaced: the file there now, when there is one (on Windows nothing of
  /// it is kept: the new file's rights come from its folder).
  std::optional<Existing> existing;
  /// Equal for two targets that reach the same file: its device and inode,
  /// or for a file not made yet its name in its folder's device and inode
  /// (on Windows the canonical path it will have).
  std::string identity;
};

/// What `path` names, or why a report cannot be written there (a folder, a
/// missing folder, no permission, a link loop).
std::variant<ReportTarget, std::string> resolve_report_path(const std::string& path);

/// The identity (see ReportTarget) of the regular file open as `fd`, so
/// that a report file is never the file the report on stdout goes to; empty
/// when `fd` is not a regular file.
std::string regular_file_identity(int fd);

/// Why `targets` cannot all be written: two of them reach the same file, or
/// one reaches `stdout_identity` (when not empty); nothing when they can.
std::optional<std::string> check_distinct(std::span<const ReportTarget> targets,
                                          const std::string& stdout_identity);

/// A report file open for writing, as its target says: a temporary file
/// beside the file it replaces, or the streamed file itself. Close-on-exec
/// (on Windows not inherited), so no tool a case starts holds it. A temporary file never committed
/// is removed.
class ReportFile {
 public:
  /// Opens `target`; on failure gives why (nothing is left behind). A
  /// temporary file is recorded with `guardian` (when given) from its making
  /// until it is put in place or removed.
  static std::variant<std::unique_ptr<ReportFile>, std::string> open(
      const ReportTarget& target, GuardianLink* guardian = nullptr);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  /// Writes `content` as the whole report and, for a replaced file, puts it
  /// in place; gives why when it cannot (a temporary file is then removed).
  /// A streamed file whose reader takes nothing more once `wake_fd` (see
  /// write_all) is readable is given up. Only the first call writes.
  std::optional<std::string> commit(std::string_view content, int wake_fd = -1);

 private:
  ReportFile(ReportTarget target, std::string temporary, int fd, GuardianLink* guardian);
  // The temporary file is gone (renamed or removed): the guardian forgets it.
  void temporary_settled();

  ReportTarget target_;
  std::string temporary_;
  int fd_;
  GuardianLink* guardian_;
};

}  // namespace harness
