/*
 * Records a case's process groups and directories, so that they can be ended and removed with it,
 * from its own thread or another. `track_group` and `track_directory` find the case through a
 * thread-local pointer, which `ScopedResources` sets and later restores. Directories are accepted
 * until `remove_directories` or `keep_directories` closes the list.
 */
#include "harness/case_resources.hpp"

#include <utility>

#include "process/group.hpp"

namespace harness {

namespace {

thread_local std::shared_ptr<CaseResources> thread_resources;

std::string leftover_note(pid_t pgid, std::string_view command) {
  return "note: `" + std::string(command) + "` (process group " + std::to_string(pgid) +
         ") left a process running after it ended; it was killed when the case ended\n";
}

}  // namespace

void CaseResources::add_group(pid_t pgid, std::string command) {
  std::lock_guard guard(lock_);
  groups_.push_back({pgid, std::move(command)});
  // Under the lock, so that a group cannot slip between end_early's kill and
  // its own recording.
  if (ended_early_) process::kill_group(pgid);
}

// False means the path was not recorded, so nothing here will remove it.
bool CaseResources::add_directory(std::filesystem::path path, Remover remove) {
  std::lock_guard guard(lock_);
  if (closed_) return false;
  directories_.push_back({std::move(path), remove});
  return true;
}

// The first reason wins; a later call changes nothing. The killed groups stay in the list, so
// `end_groups` still handles them.
void CaseResources::end_early(std::string reason) {
  std::lock_guard guard(lock_);
  if (ended_early_) return;
  ended_early_ = std::move(reason);
  for (const Group& group : groups_) process::kill_group(group.pgid);
}

std::optional<std::string> CaseResources::ended_early() const {
  std::lock_guard guard(lock_);
  return ended_early_;
}

std::vector<std::string> CaseResources::end_groups() {
  // Works on a copy, so that the lock is free while groups are being ended and `end_early` or
  // `add_group` need not wait.
  std::vector<Group> groups;
  {
    std::lock_guard guard(lock_);
    groups = groups_;
  }
  std::vector<std::string> notes;
  for (const Group& group : groups) {
    if (process::end_group(group.pgid)) notes.push_back(leftover_note(group.pgid, group.command));
  }
  return notes;
}

void CaseResources::remove_directories() {
  // Under the lock: an interrupt that finds the case's own thread removing
  // must wait until the removal is done before it ends the process.
  std::lock_guard guard(lock_);
  closed_ = true;
  const std::vector<Directory> directories = std::move(directories_);
  // A moved-from vector's content is unspecified, hence the explicit clear.
  directories_.clear();
  for (const Directory& directory : directories) {
    try {
      directory.remove(directory.path);
    } catch (...) {
      // A directory that cannot be removed does not change the case's outcome.
    }
  }
}

std::vector<std::filesystem::path> CaseResources::keep_directories() {
  std::lock_guard guard(lock_);
  closed_ = true;
  std::vector<std::filesystem::path> kept;
  for (const Directory& directory : directories_) kept.push_back(directory.path);
  directories_.clear();
  return kept;
}

std::shared_ptr<CaseResources> current_resources() { return thread_resources; }

// Scopes may nest: each holds the pointer it replaced, so they must end in reverse order, on the
// thread that opened them.
ScopedResources::ScopedResources(std::shared_ptr<CaseResources> resources)
    : previous_(std::move(thread_resources)) {
  thread_resources = std::move(resources);
}

ScopedResources::~ScopedResources() { thread_resources = std::move(previous_); }

// On a thread without resources the group goes unrecorded.
void track_group(pid_t pgid, std::string command) {
  if (thread_resources) thread_resources->add_group(pgid, std::move(command));
}

bool track_directory(const std::filesystem::path& path, CaseResources::Remover remove) {
  return thread_resources && thread_resources->add_directory(path, remove);
}

}  // namespace harness
