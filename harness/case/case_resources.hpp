#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/guardian/guardian_link.hpp"
#include "harness/case/result.hpp"
#include "harness/case/transcript.hpp"
#include "process/group.hpp"

namespace harness {

/// How a case's processes were ended from outside the case.
struct EarlyEnd {
  /// Why: the case's time limit, or the run's own end (EndCause).
  EndCause cause = EndCause::interrupt;
  /// The failure message it gives the case ("case exceeded the time limit
  /// of 5 s", "interrupted").
  std::string reason;
  /// When the processes were ended: a check that failed before then failed
  /// on its own, one that failed later may have failed because of the end.
  std::chrono::steady_clock::time_point at{};
};

/// What one running case owns outside its own memory: the process groups its
/// tools run in, every process descending from them wherever it went, and
/// the directories it works in. The case's thread adds to it; the harness
/// ends it all when the case ends, and sooner when the run is interrupted or
/// the case overruns its time limit. Safe to use from any thread.
///
/// A process is the case's when it is in one of its groups, descends from
/// one of its processes, or carries one of its directories in a variable
/// named with the directory (how a daemon that left its group and lost its parent is still
/// known, this process being their subreaper); see process::Claim.
class CaseResources {
 public:
  /// `record_transcript` false keeps no transcript (only a measurement of
  /// what recording costs turns it off). `guardian`, when given, is told of
  /// each group and directory as it is added, and of each once it is reaped,
  /// removed or kept.
  explicit CaseResources(bool record_transcript = true, GuardianLink* guardian = nullptr)
      : recording_(record_transcript), guardian_(guardian) {}
  /// Ends the groups still recorded (end_groups) when nobody did.
  ~CaseResources();
  CaseResources(const CaseResources&) = delete;
  CaseResources& operator=(const CaseResources&) = delete;

  /// Removes one directory with everything in it; throws on failure.
  using Remover = void (*)(const std::filesystem::path&);

  /// Takes ownership of `group`, started for `command` (how the case names
  /// it, e.g. "vesk setup testid"). A case that is being ended has the group
  /// killed at once.
  void add_group(process::ProcessGroup group, std::string command);

  /// Kills the group led by `leader`, when one of the case's groups and not
  /// ended yet: for a tool's handle (process::Child), which once it gave its
  /// group here may end only its own process.
  void kill_group(process::ProcessId leader);

  /// Records a directory to remove with `remove` when the case ends, after
  /// its process groups are gone. A process whose environment gives one of
  /// `variables` (such as HOME) a value inside the directory is the case's
  /// too. Returns false when the case is already over: the caller then
  /// removes it itself.
  bool add_directory(std::filesystem::path path, Remover remove,
                     std::vector<std::string> variables = {});

  /// Ends the case from outside for `cause`: kills every group now and
  /// every group added later, and remembers the cause, `reason` (its failure
  /// message) and the time. The first end wins.
  void end_early(EndCause cause, std::string reason);

  /// The end end_early recorded, if any.
  std::optional<EarlyEnd> ended_early() const;

  /// Kills every process of the case (see the class) and reaps those that
  /// are this process's children, the groups' leaders last, so that no group
  /// id can be reused before its group is killed; takes at most
  /// process::end_bound. Returns one description per group that still had a
  /// process running, naming the group and its command, one per process
  /// that had left the case's groups (see CaseResult::left_behind), and one
  /// per process that could not be ended ("process N (`NAME`) could not be
  /// ended when the case ended: WHY") or for a look that could not see every
  /// process. Each group is ended once: a later call does nothing for it.
  std::vector<std::string> end_groups();

  /// Removes every recorded directory; directories added later are
  /// refused. A call made while another one removes returns once that
  /// removal is done. Returns one description per directory that could not
  /// be removed ("PATH could not be removed: REASON").
  std::vector<std::string> remove_directories();

  /// Gives up every recorded directory without removing it and gives their
  /// paths; directories added later are refused.
  std::vector<std::filesystem::path> keep_directories();

  /// Records how much of a fixed time the case's tool used.
  void add_margin(Margin margin);
  /// Every margin recorded, in the order recorded.
  std::vector<Margin> margins() const;

  /// The record of the case's tool runs; null when it keeps none.
  Transcript* transcript() { return recording_ ? &transcript_ : nullptr; }

 private:
  struct Group {
    process::ProcessGroup group;
    std::string command;
  };
  struct Directory {
    std::filesystem::path path;
    Remover remove;
    std::vector<std::string> variables;
  };

  mutable std::mutex lock_;
  std::vector<Group> groups_;
  std::vector<Directory> directories_;
  std::optional<EarlyEnd> ended_early_;
  std::vector<Margin> margins_;
  bool closed_ = false;
  const bool recording_;
  GuardianLink* const guardian_;
  Transcript transcript_;
};

/// Kills every descendant of this process, whatever case it is of, within
/// process::end_bound, reaping none that a Child handle may still wait for:
/// for an interrupted run and for the end of a run. Returns one description
/// per process that could not be ended ("process N (`NAME`) could not be
/// ended at the end of the run: WHY") and one for a look that could not see
/// every process; empty when all went.
std::vector<std::string> end_every_descendant() noexcept;

}  // namespace harness
