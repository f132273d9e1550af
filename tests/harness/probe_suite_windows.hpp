#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/unique_handle_windows.hpp"

namespace harness_test {

/// The probe suite's exit code when the system has no control routine to
/// raise a console event with (kernelbase's CtrlRoutine).
inline constexpr int probe_no_routine = 77;
/// The probe suite's exit code when it could not do its own part.
inline constexpr int probe_failed = 78;

/// Where a probe's stdout goes.
enum class ProbeStdout {
  /// A file of the test's, read when the probe ended.
  file,
  /// A pipe whose read end was closed before the probe started (a write
  /// fails with ERROR_NO_DATA).
  closed_pipe,
  /// A named pipe's client end whose server disconnected before the probe
  /// started (a write fails with ERROR_PIPE_NOT_CONNECTED, as under wine
  /// when a POSIX pipe's reader is gone).
  disconnected_pipe,
  /// A pipe the test reads (`read_stdout_until`) and closes (`close_stdout`).
  pipe,
};

/// A test's name for `out`.
void PrintTo(ProbeStdout out, std::ostream* stream);

/// How a probe ended.
struct ProbeEnd {
  /// False when it was still running at the bound (it was ended then).
  bool ended = false;
  DWORD status = 0;
  /// Its stdout (when a file) and stderr, CR LF line ends made LF (stderr
  /// is in text mode).
  std::string out;
  std::string err;
  /// From the start, or from `ProbeChild::mark`, to its end.
  std::chrono::duration<double> elapsed{};
};

/// The probe suite (PROBE_SUITE) started as a child process with the
/// command line `args` (UTF-16, handed over as it is), its environment this
/// process's plus `variables`, its stdout and stderr files or pipes in
/// `folder`. It inherits those handles alone. The test owns it until
/// `finish`, which ends it if it is still running at its bound.
class ProbeChild {
 public:
  ProbeChild(const std::filesystem::path& folder, const std::vector<std::wstring>& args,
             const std::vector<std::pair<std::wstring, std::wstring>>& variables,
             ProbeStdout out = ProbeStdout::file);
  ~ProbeChild();
  ProbeChild(const ProbeChild&) = delete;
  ProbeChild& operator=(const ProbeChild&) = delete;

  /// Whether it still runs.
  bool running() const;
  /// With ProbeStdout::pipe: reads its stdout until what was read holds
  /// `text` or the pipe ends; gives what was read.
  std::string read_stdout_until(std::string_view text);
  /// With ProbeStdout::pipe: closes the read end, so the probe's stdout has
  /// no reader from now on.
  void close_stdout();
  /// Starts the clock `elapsed` is measured by.
  void mark();
  /// Waits for its end, at most `bound` (a hang guard), ending it then.
  ProbeEnd finish(std::chrono::milliseconds bound);

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  process::UniqueHandle stdout_reader_;
  process::UniqueHandle process_;
  std::chrono::steady_clock::time_point mark_;
};

/// The probe suite's path as Windows names it.
std::wstring probe_suite();

}  // namespace harness_test
