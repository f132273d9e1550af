#pragma once

#include <filesystem>
#include "harness/source_location.hpp"
#include <string>
#include <string_view>

namespace frame {

/// A case's own home directory: a new directory ".tmpXXXXXX" (six random
/// letters and digits) in the system's temporary directory, mode 0700,
/// created exclusively. It serves as the user's home and holds the tool's
/// home ".zem". The directory and everything in it is removed however the
/// case ends: made inside a running case, it is handed to the case and
/// removed when the case ends, after every process of the case is gone;
/// made elsewhere, it is removed when the SandboxHome is dropped. The removal
/// never follows a symbolic link out of the home, and a removal that fails is
/// ignored.
class SandboxHome {
 public:
  /// Creates the empty directory (no fixture files; see make_home).
  /// Throws std::system_error when it cannot be created.
  static SandboxHome create();

  SandboxHome(SandboxHome&&) noexcept;
  SandboxHome& operator=(SandboxHome&&) noexcept;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  ~SandboxHome();

  const std::filesystem::path& path() const { return path_; }
  /// The tool's home inside it: path() / ".zem".
  std::filesystem::path zem_home() const { return path_ / ".zem"; }

 private:
  explicit SandboxHome(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool handed_to_case_ = false;
};

/// The host settings record "settings.json" for a tool path: compact JSON that
/// names the tool under "VESK" and its live command line under "LIVE".
/// Backslashes in the path become forward slashes.
std::string host_settings_record(std::string_view tool_path);

/// The live-agent ids record "LIVE_AGENT_IDS.json", byte for byte.
inline constexpr std::string_view live_agent_ids_record = R"({"ids":[],"last_used":""})";

/// Creates a case's home with the host's fixture files: ".halvo/settings.json"
/// (for the suite's tool path) and ".halvo/LIVE_AGENT_IDS.json", nothing else.
/// Any failure fails the case with the generic message for an unexpected
/// error; a directory already created is removed.
SandboxHome make_home(harness::SourceLocation where = harness::SourceLocation::current());

/// Removes `path` and everything below it without following any symbolic
/// link: a link is removed, never what it points to. Throws
/// std::system_error on the first failure.
void remove_tree(const std::filesystem::path& path);

}  // namespace frame
