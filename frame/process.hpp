#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/unique_fd.hpp"

namespace frame {

/// Where one standard stream of a child goes.
enum class Stdio {
  pipe,     ///< a new pipe whose other end the parent holds
  inherit,  ///< the parent's own stream
  null,     ///< /dev/null
};

/// Everything needed to start one child process.
struct SpawnRequest {
  std::string program;              ///< absolute path, executed as is (no PATH search)
  std::vector<std::string> args;    ///< arguments after argv[0] (argv[0] is `program`)
  /// Set on the child only, on top of the parent's environment, in order; a
  /// later pair for the same name wins.
  std::vector<std::pair<std::string, std::string>> env_set;
  /// Removed from the child's environment only.
  std::vector<std::string> env_remove;
  Stdio stdin_mode = Stdio::pipe;
  Stdio stdout_mode = Stdio::pipe;
  Stdio stderr_mode = Stdio::pipe;
};

/// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;    ///< set when the child exited
  std::optional<int> signal;  ///< set when a signal ended it

  /// "exit status: N" or "signal: N (SIGNAME)", for failure messages.
  std::string describe() const;
  /// The exit code, or -1 when the child has none.
  int code_or_minus_one() const { return code.value_or(-1); }
};

/// All a finished child yields: how it ended and all it wrote.
struct ChildOutput {
  ExitStatus status;
  std::string out;
  std::string err;
  /// The first error met while reading stdout or stderr; the stream it was
  /// met on is left empty and reading the other one goes on.
  std::error_code read_error;
};

/// A running child process started with posix_spawn.
///
/// Every pipe is created close-on-exec, so a child started on one thread never
/// inherits a pipe of a child started on another. The child starts with an
/// empty signal mask and every signal at its default disposition; the parent
/// ignores SIGPIPE from the first spawn on, so a child that closes its input
/// early cannot kill the suite.
///
/// Dropping a Child that was not waited for lets go of it: its pipes are
/// closed, and the process is neither killed nor waited for.
class Child {
 public:
  /// Starts the child. A failed start (missing file, no execute permission,
  /// no pipe) throws std::system_error carrying the OS error; it is never
  /// reported as a child that exits 127.
  static Child spawn(const SpawnRequest& request);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  /// The parent's ends of the pipes; empty when taken or not asked for.
  /// Taking one hands its ownership to the caller.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  /// Tells, without waiting, whether the child has ended. Throws
  /// std::system_error when the system cannot say.
  std::optional<ExitStatus> try_wait();

  /// Sends SIGKILL unless the child has already been waited for.
  /// Throws std::system_error on failure.
  void kill();

  /// Waits for the child to end. The pipes the parent still holds are left
  /// as they are. Throws std::system_error on failure.
  ExitStatus wait();

  /// Writes `input` to the child's stdin (then closes it), and reads stdout
  /// and stderr to their ends, all at once in one poll loop, so that no child
  /// can block on a full pipe; then waits for the child. Pipes the parent no
  /// longer holds are skipped. A child that stops reading its input early is
  /// fine: the rest of the input is dropped.
  ///
  /// With a `limit`, gives up when the output has not ended and the child has
  /// not been waited for within it, and returns nothing; the child then still
  /// runs. Throws std::system_error when polling or waiting fails; a read
  /// error is reported in ChildOutput::read_error.
  std::optional<ChildOutput> communicate(
      std::string_view input = {},
      std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  Child() = default;

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace frame
