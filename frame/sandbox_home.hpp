#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case/case.hpp"
#include "harness/case/source_location.hpp"

namespace frame {

/// The variables of a tool run's environment that hold its home or the
/// tool's home in it (see vesk_cmd): a process that carries a case's home in
/// one of them is that case's, wherever it went.
std::vector<std::string> home_variables();

/// A case's own home directory: a new directory ".tmpXXXXXX" (six random
/// letters and digits) in the system's temporary directory, mode 0700,
/// created exclusively. It serves as the user's home and holds the tool's
/// home ".zem". The directory and everything in it is removed however the
/// case ends: made for a running case, it is handed to the case and removed
/// when the case ends, after every process of the case is gone (a removal
/// that fails is named on stderr); made outside a case, it is removed when
/// the SandboxHome is dropped (a removal that fails is ignored). The removal
/// never follows a symbolic link out of the home.
///
/// A home carries the context of the case it was made for: every run made
/// for it (vesk_cmd, spawn_poll) runs that case's tool as a process of that
/// case and is recorded in its transcript.
class SandboxHome {
 public:
  /// Creates the empty directory (no fixture files; see make_home) for
  /// `context`. Throws std::system_error when it cannot be created.
  static SandboxHome create(const harness::CaseContext& context);

  SandboxHome(SandboxHome&&) noexcept;
  SandboxHome& operator=(SandboxHome&&) noexcept;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  ~SandboxHome();

  const std::filesystem::path& path() const { return path_; }
  /// The tool's home inside it: path() / ".zem".
  std::filesystem::path zem_home() const { return path_ / ".zem"; }
  /// The context of the case the home was made for.
  const harness::CaseContext& context() const { return context_; }

 private:
  SandboxHome(std::filesystem::path path, harness::CaseContext context)
      : path_(std::move(path)), context_(std::move(context)) {}
  std::filesystem::path path_;
  harness::CaseContext context_;
  bool handed_to_case_ = false;
};

/// The host settings record "settings.json" for a tool path: compact JSON that
/// names the tool under "VESK" and its live command line under "LIVE".
/// Backslashes in the path become forward slashes.
std::string host_settings_record(std::string_view tool_path);

/// The live-agent ids record "LIVE_AGENT_IDS.json", byte for byte.
inline constexpr std::string_view live_agent_ids_record = R"({"ids":[],"last_used":""})";

/// Creates a home for the case of `context` with the host's fixture files:
/// ".halvo/settings.json" (for the context's tool path) and
/// ".halvo/LIVE_AGENT_IDS.json", nothing else. Any failure fails the case
/// with the generic message for an unexpected error; a directory already
/// created is removed.
SandboxHome make_home(const harness::CaseContext& context,
                      harness::SourceLocation where = harness::SourceLocation::current());

// Fixture files a case adds to its home. Both add the shell line that repeats
// what they made to the case's transcript, so that a pasted transcript makes
// the home again.

/// Creates `dir` (in `home`) with any missing parents. A failure fails the
/// case with the generic message for an unexpected error and the error.
void make_directories(const SandboxHome& home, const std::filesystem::path& dir,
                      harness::SourceLocation where = harness::SourceLocation::current());

/// Writes `content` as the whole of the file `path` (in `home`), creating it
/// or replacing what it held. A failure fails the case as make_directories
/// does.
void write_file(const SandboxHome& home, const std::filesystem::path& path,
                std::string_view content,
                harness::SourceLocation where = harness::SourceLocation::current());

/// Writes `content` as the whole of the file `path`, creating it or replacing
/// what it held. Throws std::system_error carrying the OS error.
void write_whole_file(const std::filesystem::path& path, std::string_view content);

/// Removes `path` and everything below it without following any symbolic
/// link: a link is removed, never what it points to. Throws
/// std::system_error on the first failure.
void remove_tree(const std::filesystem::path& path);

}  // namespace frame
