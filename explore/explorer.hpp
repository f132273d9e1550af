#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "explore/executor.hpp"
#include "explore/model.hpp"
#include "explore/sequence.hpp"

namespace explore {

/// What an exploration runs: from which seed, how many sequences or for how
/// long, how hard it shrinks, and how each sequence runs.
struct ExploreSettings {
  std::uint64_t seed = 0;
  /// Sequences to run; with `duration` too, whichever ends first.
  std::optional<std::size_t> sequences;
  /// Sequences start until this much time has passed.
  std::optional<std::chrono::seconds> duration;
  /// The most candidates the shrinker tries for one finding.
  std::size_t shrink_budget = 40;
  /// Reruns that judge a shrunk concurrent sequence, and how many of them
  /// must fail for it to be kept rather than called intermittent.
  std::size_t reruns = 5;
  std::size_t reruns_to_keep = 3;
  ExecutionConfig execution;
};

/// Without --repeat or --repeat-for: this many sequences, for at most this
/// long.
inline constexpr std::size_t default_sequences = 30;
inline constexpr std::chrono::minutes default_duration{3};

/// A violation of the contract, cut down to the shortest sequence that still
/// shows it.
struct Finding {
  std::size_t sequence = 0;
  /// The first finding of the sequence, before and after shrinking.
  Remark remark;
  Remark shrunk_remark;
  std::vector<Step> original;
  std::vector<Step> shrunk;
  std::size_t trials = 0;
  /// The shrunk sequence's reruns (concurrent sequences only) and how many
  /// failed; intermittent when too few did.
  std::size_t reruns = 0;
  std::size_t failed_reruns = 0;
  bool intermittent = false;
  /// Shell lines that make the home and replay the shrunk sequence.
  std::string transcript;
};

/// Notes of one kind: how many, and the first.
struct NoteTally {
  std::string kind;
  std::size_t count = 0;
  Remark first;
};

struct ExploreResult {
  std::uint64_t seed = 0;
  std::size_t sequences = 0;
  std::size_t steps = 0;
  std::vector<Finding> findings;
  /// Sequences with a finding of a kind already shrunk, counted only.
  std::size_t repeated_findings = 0;
  std::vector<NoteTally> notes;
  std::chrono::duration<double> elapsed{};
  /// Why the run could not go on, if it could not.
  std::string error;
};

/// Called after each sequence (its number, from 1) so that a long run can
/// show it goes on; returns false to end the exploration there (its output
/// is gone). May be empty.
using Progress = std::function<bool(std::size_t sequence, bool found)>;

/// Runs sequences from `settings.seed` until the count or the time is
/// reached; shrinks the first finding of each kind.
ExploreResult explore_tool(const ExploreSettings& settings, const Progress& progress = {});

/// Shrinks the failing `sequence` (its steps fail with `remark`) and judges
/// the result by reruns when it runs tools at once.
Finding shrink_finding(const Sequence& sequence, const Remark& remark,
                       const ExploreSettings& settings);

}  // namespace explore
