#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "harness/run/run_config.hpp"
#include "process/environment.hpp"
#include "process/thread_start.hpp"

namespace harness {

class GuardianLink;
class StopRequest;

/// What `--explore` asks of the program's exploration: the run's settings as
/// the command line resolved them. The harness reads the options; the
/// exploration itself lives above it (explore/) and is handed in by the
/// program that runs the harness.
struct ExploreRequest {
  /// `--explore-seed`, else one drawn from the clock.
  std::uint64_t seed = 0;
  /// `--repeat N`: the number of sequences.
  std::optional<std::size_t> sequences;
  /// `--repeat-for DURATION`: how long sequences start.
  std::optional<RoundsFor> duration;
  /// NATIVE_VESK_EXPLORE_POLL_LIMIT: how long a poll that owes messages
  /// may take to end; none: the exploration's default.
  std::optional<std::chrono::seconds> poll_limit;
  ReportFormat format = ReportFormat::pretty;
  bool color = false;
  /// How the suite was started, for the rerun line.
  std::string program;
  /// The tool under test and the environment its runs start from.
  std::string tool;
  process::Environment environment;
  process::ThreadStarter threads;
  /// Told of every process group and home the exploration makes, so that
  /// a killed suite leaves none behind; none when it could not start.
  GuardianLink* guardian = nullptr;
  /// A signal or a closed stdout asks the exploration to stop: the running
  /// sequence loses its processes and no other starts.
  const StopRequest* stop = nullptr;
};

/// Runs an exploration and writes its report to `out` (and what cannot go
/// there to `err`); returns the exit status: 0 without a finding, 101 with
/// one (or when it could not run).
using Explorer =
    std::function<int(const ExploreRequest& request, std::ostream& out, std::ostream& err)>;

}  // namespace harness
