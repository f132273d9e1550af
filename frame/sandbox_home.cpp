#include "frame/sandbox_home.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "frame/checks.hpp"
#include "frame/run_record.hpp"
#include "harness/case_context.hpp"
#include "harness/json_report.hpp"
#include "harness/write_all.hpp"
#include "process/errno_error.hpp"
#include "process/unique_fd.hpp"

namespace frame {
namespace {

namespace fs = std::filesystem;

using process::throw_errno;
using process::UniqueFd;

void remove_entry(int parent_fd, const char* name);

std::vector<std::string> entry_names(DIR* dir) {
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) throw_errno(errno, "failed to read a directory");
  return names;
}

// The directory is reached only through `parent_fd` and opened with
// O_NOFOLLOW, so a symbolic link swapped in at any moment is never followed.
void remove_directory(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw_errno(errno, std::string("failed to open ") + name);
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    throw_errno(error, std::string("failed to open ") + name);
  }
  try {
    for (const std::string& child : entry_names(dir)) remove_entry(::dirfd(dir), child.c_str());
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    throw_errno(errno, std::string("failed to remove ") + name);
  }
}

void remove_entry(int parent_fd, const char* name) {
  if (::unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return;
  const int unlink_error = errno;
  if (unlink_error != EISDIR && unlink_error != EPERM) {
    throw_errno(unlink_error, std::string("failed to remove ") + name);
  }
  try {
    remove_directory(parent_fd, name);
  } catch (const std::system_error& error) {
    // Not a directory after all: the unlink's own error is the one to report.
    if (error.code().value() == ENOTDIR) {
      throw_errno(unlink_error, std::string("failed to remove ") + name);
    }
    throw;
  }
}

}  // namespace

std::vector<std::string> home_variables() { return {"HOME", "ZEM_HOME"}; }

SandboxHome SandboxHome::create(const harness::CaseContext& context) {
  const fs::path base = fs::absolute(fs::temp_directory_path());
  // mkdtemp draws the name and creates the directory exclusively, mode 0700.
  std::string name = (base / ".tmpXXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw_errno(errno, "failed to create a sandbox home in " + base.string());
  }
  SandboxHome home(fs::path(name), context);
  // The umask may have taken bits away; the mode is part of the contract.
  if (::chmod(home.path_.c_str(), 0700) != 0) {
    throw_errno(errno, "failed to set the mode of " + home.path_.string());
  }
  // Inside a case the case's end removes it, after the processes that may
  // still write there are gone, and an interrupt can find it.
  harness::CaseResources* resources = context.resources();
  home.handed_to_case_ =
      resources != nullptr && resources->add_directory(home.path_, remove_tree, home_variables());
  return home;
}

SandboxHome::SandboxHome(SandboxHome&& other) noexcept
    : path_(std::exchange(other.path_, fs::path())),
      context_(other.context_),
      handed_to_case_(std::exchange(other.handed_to_case_, false)) {}

SandboxHome& SandboxHome::operator=(SandboxHome&& other) noexcept {
  if (this != &other) {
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
  std::replace(path.begin(), path.end(), '\\', '/');
  return R"({"env":{"VESK":)" + harness::json_string(path) + R"(,"LIVE":)" +
         harness::json_string(path + " live") + R"(},"hooks":{}})";
}

SandboxHome make_home(const harness::CaseContext& context, harness::SourceLocation where) {
  try {
    SandboxHome home = SandboxHome::create(context);
    const fs::path halvo = home.path() / ".halvo";
    // The home is new and empty, so its one parent exists already.
    if (::mkdir(halvo.c_str(), 0777) != 0 && errno != EEXIST) {
      throw_errno(errno, "failed to create " + halvo.string());
    }
    record_directory(context, halvo);
    const std::string settings = host_settings_record(context.tool_path());
    write_whole_file(halvo / "settings.json", settings);
    record_file(context, halvo / "settings.json", settings);
    write_whole_file(halvo / "LIVE_AGENT_IDS.json", live_agent_ids_record);
    record_file(context, halvo / "LIVE_AGENT_IDS.json", live_agent_ids_record);
    record_home(home);
    return home;
  } catch (const std::exception& error) {
    harness::fail(std::string(unexpected_error_message) + ": " + describe_exception(error), where);
  }
}

void remove_tree(const std::filesystem::path& path) {
  fs::path target = path;
  if (!target.has_filename()) target = target.parent_path();
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) throw_errno(errno, "failed to open " + parent.string());
  remove_entry(parent_fd.get(), target.filename().c_str());
}

void make_directories(const SandboxHome& home, const std::filesystem::path& dir,
                      harness::SourceLocation where) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) fail_unexpected(error, where);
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

// POSIX calls rather than a stream, so that a failure keeps the system's
// reason for it.
void write_whole_file(const std::filesystem::path& path, std::string_view content) {
  const auto fail = [&](const char* what) {
    throw_errno(errno, std::string(what) + " " + path.string());
  };
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) fail("failed to open");
  if (const int error = harness::write_all(fd.get(), content); error != 0) {
    errno = error;
    fail("failed to write");
  }
  if (::close(fd.release()) != 0) fail("failed to write");
}

}  // namespace frame
