/*
 * Holds what a case owns outside its own memory behind one lock, and ends it on request. Groups
 * and directories are recorded while the case runs; end_early may kill the groups meanwhile, yet
 * they stay recorded until end_groups takes them, ends what its claim covers, reaps the leaders
 * and describes what it found. The claim is built from the recorded directories too, so end_groups
 * has to come before remove_directories or keep_directories, which both empty that list. A
 * guardian, when given, hears of additions and settlements along the way.
 */
#include "harness/case/case_resources.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "harness/text/path_text.hpp"
#include "process/descendants.hpp"
#include "process/group.hpp"

namespace harness {

namespace {

std::string leftover_note(process::ProcessId pgid, std::string_view command) {
  std::string note(1, '`');
  note += command;
  note += "` (process group " + std::to_string(pgid) +
          ") left a process running after it ended; it was killed when the case ended";
  return note;
}

std::string outside_note(const process::EndedProcess& process) {
  return "process " + std::to_string(process.pid) + " (`" + process.name +
         "`), started by the case's tool runs, had left their process groups; it was killed "
         "when the case ended";
}

std::string left_note(const process::EndedProcess& process, std::string_view when) {
  return "process " + std::to_string(process.pid) + " (`" + process.name +
         "`) could not be ended " + std::string(when) + ": " + process.trouble;
}

std::string unseen_note(const std::string& reason, std::string_view when) {
  return "not every process could be looked at " + std::string(when) + " (" + reason +
         "): one may still be running";
}

// Lets end_groups skip the "it was killed" note for a process that is also reported as impossible
// to end.
bool is_left(const process::EndReport& report, process::ProcessId pid) {
  return std::any_of(report.left.begin(), report.left.end(),
                     [pid](const process::EndedProcess& process) { return process.pid == pid; });
}

bool in_groups(const std::vector<process::EndedProcess>& ended, process::ProcessId pgid) {
  return std::any_of(ended.begin(), ended.end(), [pgid](const process::EndedProcess& process) {
    return process.group == pgid;
  });
}

// Gives the claim one spelling per directory: "/tmp/h//" becomes "/tmp/h", while a lone "/" stays,
// as the size check stops before emptying it.
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void CaseResources::add_group(process::ProcessGroup group, std::string command) {
  std::lock_guard guard(lock_);
  // The id is read here because the next line moves the group away.
  if (guardian_ != nullptr) guardian_->add_group(group.id());
  groups_.push_back({std::move(group), std::move(command)});
  // Under the lock, so that a group cannot slip between end_early's kill and
  // its own recording.
  if (ended_early_) groups_.back().group.kill();
}

// A killed group stays recorded, so end_groups still reaps its leader. Once end_groups has taken
// the list, the id matches nothing here and no signal goes to a group that may have reused it.
void CaseResources::kill_group(process::ProcessId leader) {
  std::lock_guard guard(lock_);
  for (Group& group : groups_) {
    if (group.group.id() == leader) group.group.kill();
  }
}

bool CaseResources::add_directory(std::filesystem::path path, Remover remove,
                                  std::vector<std::string> variables) {
  std::lock_guard guard(lock_);
  // Tested under the lock that guards the closing calls, so a directory is either in the list they
  // handle or refused here.
  if (closed_) return false;
  if (guardian_ != nullptr) guardian_->add_home(path, variables);
  directories_.push_back({std::move(path), remove, std::move(variables)});
  return true;
}

void CaseResources::end_early(EndCause cause, std::string reason) {
  std::lock_guard guard(lock_);
  // A second end needs no kill of its own: the first killed the recorded groups, and add_group
  // kills later ones.
  if (ended_early_) return;
  // Taken before the kill: whatever the kill makes fail comes after it.
  ended_early_ = EarlyEnd{cause, std::move(reason), std::chrono::steady_clock::now()};
  for (Group& group : groups_) group.group.kill();
}

void CaseResources::add_margin(Margin margin) {
  std::lock_guard guard(lock_);
  margins_.push_back(std::move(margin));
}

std::vector<Margin> CaseResources::margins() const {
  std::lock_guard guard(lock_);
  return margins_;
}

std::optional<EarlyEnd> CaseResources::ended_early() const {
  std::lock_guard guard(lock_);
  return ended_early_;
}

// Drops the notes end_groups returns and removes no directory. With directories still recorded, it
// searches for processes again even when no group is left.
CaseResources::~CaseResources() {
  try {
    end_groups();
  } catch (...) {
    // Out of memory at the very end: the processes are left to the run's end.
  }
}

std::vector<std::string> CaseResources::end_groups() {
  std::vector<Group> groups;
  process::Claim claim;
  {
    std::lock_guard guard(lock_);
    // Taken out under the lock but ended outside it, so other threads are not blocked meanwhile. A
    // group added from here on lands in the fresh list and waits for the next call. Directories
    // are only copied, as their removal still needs them.
    groups = std::exchange(groups_, {});
    for (const Directory& directory : directories_) {
      claim.directories.push_back(without_trailing_slash(path_text(directory.path)));
      for (const std::string& name : directory.variables) {
        if (std::find(claim.variables.begin(), claim.variables.end(), name) ==
            claim.variables.end()) {
          claim.variables.push_back(name);
        }
      }
    }
  }
  // Directories alone are enough to go on, since a process can be the case's through a variable
  // only.
  if (groups.empty() && claim.directories.empty()) return {};
  // Taken before the leaders are reaped, which gives their groups up.
  std::vector<process::ProcessId> ids;
  for (const Group& group : groups) {
    ids.push_back(group.group.id());
    claim.groups.push_back(group.group.key());
  }
  // One deadline covers the kill and the reaps: with a bound of 10 s and 4 s spent in end_claimed,
  // the first reap may wait 6 s. Past the deadline the wait is clamped to zero, so each leader
  // still gets one attempt.
  const auto give_up = std::chrono::steady_clock::now() + process::end_bound;
  const process::EndReport report = process::end_claimed(claim, process::end_bound);
  const std::vector<process::EndedProcess>& ended = report.running;
  for (Group& group : groups) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    const std::int64_t id = group.group.id();
    // Only a reaped leader frees the group's id for reuse.
    if (group.group.reap_leader(std::max(left, std::chrono::milliseconds(0))) &&
        guardian_ != nullptr) {
      guardian_->group_reaped(id);
    }
  }
  std::vector<std::string> notes;
  // ids and groups share their order, and a group gets one note however many of its processes were
  // running.
  for (std::size_t index = 0; index < groups.size(); ++index) {
    if (in_groups(ended, ids[index])) {
      notes.push_back(leftover_note(ids[index], groups[index].command));
    }
  }
  for (const process::EndedProcess& process : ended) {
    // A process inside a group is already covered by that group's note, and one that could not be
    // ended gets its note below.
    const bool in_a_group = std::find(ids.begin(), ids.end(), process.group) != ids.end();
    if (!in_a_group && !is_left(report, process.pid)) notes.push_back(outside_note(process));
  }
  for (const process::EndedProcess& process : report.left) {
    notes.push_back(left_note(process, "when the case ended"));
  }
  if (!report.unseen.empty()) notes.push_back(unseen_note(report.unseen, "when the case ended"));
  return notes;
}

std::vector<std::string> CaseResources::remove_directories() {
  // Under the lock: an interrupt that finds the case's own thread removing
  // must wait until the removal is done before it ends the process.
  std::lock_guard guard(lock_);
  closed_ = true;
  const std::vector<Directory> directories = std::move(directories_);
  directories_.clear();
  std::vector<std::string> failures;
  for (const Directory& directory : directories) {
    // Caught per directory, so one failure does not stop the rest. A failed directory is not
    // reported to the guardian as settled, and a later call does not retry it because the list is
    // already emptied.
    try {
      directory.remove(directory.path);
      if (guardian_ != nullptr) guardian_->home_settled(directory.path);
    } catch (const std::exception& error) {
      failures.push_back(path_text(directory.path) + " could not be removed: " + error.what());
    } catch (...) {
      failures.push_back(path_text(directory.path) + " could not be removed");
    }
  }
  return failures;
}

std::vector<std::filesystem::path> CaseResources::keep_directories() {
  std::lock_guard guard(lock_);
  closed_ = true;
  std::vector<std::filesystem::path> kept;
  for (const Directory& directory : directories_) {
    // A kept directory counts as settled for the guardian just as a removed one does.
    if (guardian_ != nullptr) guardian_->home_settled(directory.path);
    kept.push_back(directory.path);
  }
  directories_.clear();
  return kept;
}

std::vector<std::string> end_every_descendant() noexcept {
  try {
    process::Claim everything;
    // Stands in for lists of groups and directories, so no case's state or lock is needed.
    everything.everything = true;
    const process::EndReport report = process::end_claimed(everything, process::end_bound);
    std::vector<std::string> trouble;
    // Only processes that resisted are described; those ended successfully go unmentioned. An
    // empty result can also mean that the search itself threw.
    for (const process::EndedProcess& process : report.left) {
      trouble.push_back(left_note(process, "at the end of the run"));
    }
    if (!report.unseen.empty()) {
      trouble.push_back(unseen_note(report.unseen, "at the end of the run"));
    }
    return trouble;
  } catch (...) {
    // Out of memory while looking: what each case's groups held is killed
    // by the case's own end.
    return {};
  }
}

}  // namespace harness
