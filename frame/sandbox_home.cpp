/*
 * Creates, fills and removes the temporary directory that serves a case as its user's home.
 * make_home calls SandboxHome::create, writes the fixture files and records a matching shell line
 * for each step in the case's transcript. One owner removes the directory: the case once
 * add_directory has accepted it, else the SandboxHome that holds its path.
 */
#include "frame/sandbox_home.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "frame/checks.hpp"
#include "frame/run_record.hpp"
#include "harness/case/case_context.hpp"
#include "harness/text/text.hpp"
#include "files/files.hpp"

namespace frame {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::vector<std::string> home_variables() { return {"HOME", "ZEM_HOME"}; }

SandboxHome SandboxHome::create(const harness::CaseContext& context) {
  SandboxHome home(files::make_private_directory(files::temp_folder(), ".tmp"), context);
  // Inside a case the case's end removes it, after the processes that may
  // still write there are gone, and an interrupt can find it.
  harness::CaseResources* resources = context.resources();
  // Stays false when there are no case resources or add_directory returns false, and then the
  // destructor removes the directory.
  home.handed_to_case_ =
      resources != nullptr && resources->add_directory(home.path_, remove_tree, home_variables());
  return home;
}

// The exchange leaves `other` with an empty path, so its destructor removes nothing. The context
// is copied, so other.context() stays usable.
SandboxHome::SandboxHome(SandboxHome&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())),
      context_(other.context_),
      handed_to_case_(std::exchange(other.handed_to_case_, false)) {}

SandboxHome& SandboxHome::operator=(SandboxHome&& other) noexcept {
  if (this != &other) {
    // `old` takes over the directory held so far and, unless the case has it, removes it at the
    // end of this block. Without the self-assignment test, that would delete the home being
    // assigned.
    SandboxHome old(std::move(*this));
    path_ = std::exchange(other.path_, fs::path());
    context_ = other.context_;
    handed_to_case_ = std::exchange(other.handed_to_case_, false);
  }
  return *this;
}

SandboxHome::~SandboxHome() {
  if (path_.empty() || handed_to_case_) return;
  try {
    remove_tree(path_);
  } catch (...) {
    // A removal that fails leaves what is left; it changes no outcome.
  }
}

std::string host_settings_record(std::string_view tool_path) {
  std::string path(tool_path);
  // `C:\bin\vesk` becomes `C:/bin/vesk`, and LIVE then holds `C:/bin/vesk live`.
  std::replace(path.begin(), path.end(), '\\', '/');
  return R"({"env":{"VESK":)" + harness::json_string(path) + R"(,"LIVE":)" +
         harness::json_string(path + " live") + R"(},"hooks":{}})";
}

SandboxHome make_home(const harness::CaseContext& context, harness::SourceLocation where) {
  try {
    SandboxHome home = SandboxHome::create(context);
    const fs::path halvo = home.path() / ".halvo";
    files::make_directories(halvo);
    // Recorded ahead of the files, because the replayed printf lines need the directory to exist.
    record_directory(context, halvo);
    const std::string settings = host_settings_record(context.tool_path());
    write_whole_file(halvo / "settings.json", settings);
    record_file(context, halvo / "settings.json", settings);
    write_whole_file(halvo / "LIVE_AGENT_IDS.json", live_agent_ids_record);
    record_file(context, halvo / "LIVE_AGENT_IDS.json", live_agent_ids_record);
    record_home(home);
    // skip
    return home;
  } catch (const std::exception& error) {
    harness::fail(std::string(unexpected_error_message) + ": " + describe_exception(error), where);
  }
}

void remove_tree(const std::filesystem::path& path) { files::remove_tree(path); }

void make_directories(const SandboxHome& home, const std::filesystem::path& dir,
                      harness::SourceLocation where) {
  try {
    files::make_directories(dir);
  } catch (const std::system_error& e) {
    fail_unexpected(e.code(), where);
  }
  record_directory(home.context(), dir);
}

void write_file(const SandboxHome& home, const std::filesystem::path& path,
                std::string_view content, harness::SourceLocation where) {
  try {
    write_whole_file(path, content);
    record_file(home.context(), path, content);
  } catch (const std::system_error& e) {
    fail_unexpected(e.code(), where);
  }
}

void write_whole_file(const std::filesystem::path& path, std::string_view content) {
  files::write_whole_file(path, content);
}

}  // namespace frame
