#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "explore/model.hpp"
#include "explore/sequence.hpp"
#include "process/environment.hpp"
#include "process/thread_start.hpp"

namespace harness {
class GuardianLink;
class StopRequest;
}  // namespace harness

namespace explore {

/// How long a step may take before it is ended. Each is a hang guard well
/// past the contract's bounds; the model tells a miss of a bound from a hang.
struct StepLimits {
  /// A run of the tool that is not a poll.
  std::chrono::milliseconds command{10000};
  /// A poll that messages woke or waited for (five times the wake bound).
  std::chrono::milliseconds poll{10000};
  /// A poll nothing is owed to: ended after this without a word.
  std::chrono::milliseconds idle_poll{1500};
  /// How long a background poll --setup's READY line is waited for (past
  /// it, with no ready entry either, it did not register).
  std::chrono::milliseconds registration{5000};
  /// The cases' settle time, which the transcript compares the
  /// registration with; past it, the READY line is no longer waited for
  /// once the ready entry is there.
  std::chrono::milliseconds settle{500};
};

/// What a sequence runs with: the tool, the environment its runs start
/// from, what starts threads, and the limits.
struct ExecutionConfig {
  std::string tool;
  process::Environment environment;
  process::ThreadStarter threads;
  StepLimits limits;
  TimingBounds bounds;
  /// Told of each sequence's process groups and home (none: nobody is).
  harness::GuardianLink* guardian = nullptr;
  /// Once requested, the running sequence loses its processes and ends
  /// (none: nothing stops it).
  const harness::StopRequest* stop = nullptr;
};

/// One run of a sequence: what the model saw, how many steps ran (a step
/// whose preconditions did not hold is not run), and the transcript that
/// replays it.
struct Execution {
  std::vector<Remark> remarks;
  std::size_t steps_run = 0;
  std::string transcript;
  /// Why the sequence could not run whole (its home could not be made, a
  /// thread or a process could not be started, the run was stopped); empty
  /// when it ran.
  std::string error;

  bool has_finding() const;
};

/// Runs `steps` of `sequence` in a sandbox home of its own, made as the
/// cases make theirs, judging each step by the model as it ends; polls left
/// running at the end are awaited. Every process of the sequence is ended
/// and its home removed before it returns.
Execution execute(const Sequence& sequence, const std::vector<Step>& steps,
                  const ExecutionConfig& config);

}  // namespace explore
