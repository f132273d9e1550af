#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

/// What the harness's entry asks of the system it runs on, one source per
/// platform: its standard output and the tool it is to start.

/// The process's standard output made ready for the report while it lives.
/// POSIX: only looked at. Windows: switched to binary mode, so the report
/// reaches a file or pipe byte for byte as UTF-8; a console is asked for
/// virtual terminal processing (ANSI colour) and UTF-8 output, and both are
/// given back as they were by `restore`. Made once, by the entry of a whole
/// process.
class ReportStdout {
 public:
  ReportStdout();
  ~ReportStdout();
  ReportStdout(const ReportStdout&) = delete;
  ReportStdout& operator=(const ReportStdout&) = delete;

  /// Whether it is a terminal (a console on Windows).
  bool is_terminal() const;
  /// Whether the terminal shows ANSI colour (on Windows: the console took
  /// virtual terminal processing).
  bool shows_color() const;
  /// The identity of the regular file it writes to (see
  /// regular_file_identity); empty when it is no regular file.
  std::string file_identity() const;
  /// What went wrong making it ready (a report that may not come out byte
  /// for byte), for a warning; nothing when all went well.
  std::optional<std::string> setup_problem() const;
  /// Gives the console back as it was; gives why it could not. Only the
  /// first call does anything.
  std::optional<std::string> restore();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Closes a copy of standard output's descriptor, so that a write a file
/// system only refuses when a descriptor of the file is closed (a network
/// file system) is seen while the caller keeps its stdout. Returns 0 (also
/// when there is no stdout) or the errno of the failure.
int close_stdout_copy() noexcept;

/// Why the executable at `path` cannot be started, in the system's words
/// ("No such file or directory", "Permission denied", ...); nothing when it
/// can. A look before a run, so that a tool removed or made non-executable
/// after the suite was built is named once instead of only in every case.
/// POSIX: it exists, is a regular file and may be executed; Windows: it
/// exists and is a file.
std::optional<std::string> tool_start_problem(const std::string& path);

/// The C runtime descriptors of the process's standard output and error.
struct StandardDescriptors {
  int out;
  int err;
};
StandardDescriptors standard_descriptors();

/// Makes a write past the file size limit fail with EFBIG instead of ending
/// the process (POSIX: SIGXFSZ ignored; every tool starts with it at its
/// default again); nothing on Windows. Gives why it could not.
std::optional<std::string> ignore_file_size_signal();

/// The words of the process's command line as the run takes them, in UTF-8,
/// the program's path first: on POSIX `argv` as given. Windows hands `argv`
/// over in the ANSI code page, which may not hold every character; there the
/// words are those of the command line the system keeps in UTF-16, as long
/// as `argv` is the tail of it (a program may hand on its arguments less its
/// own first ones) and each of its arguments is the same word in that code
/// page; else `argv` as given.
std::vector<std::string> command_line_words(int argc, char** argv);

/// The process's environment as it is now: "NAME=value" entries in UTF-8,
/// in the system's order. Read once, by the entry: every other part is
/// given it.
std::vector<std::string> own_environment();

}  // namespace harness
