#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "explore/explorer.hpp"

namespace explore {

/// The line that reruns the exploration up to sequence `sequence`:
/// "PROGRAM -Z unstable-options --explore --explore-seed SEED --repeat N".
std::string rerun_line(const std::string& program, std::uint64_t seed, std::size_t sequence);

/// The text report's head: the seed and what the run is to do.
std::string text_head(std::uint64_t seed, const std::string& plan);

/// One sequence's line of the pretty report: "sequence 7 ... ok".
std::string text_progress(std::size_t sequence, bool found, bool color);

/// The text report after the run: each finding with its shrunk steps, its
/// replay and its rerun line, the notes by kind, and the summary line.
std::string text_report(const ExploreResult& result, const std::string& program, bool color);

/// One JSON object per line: the run's start, one per finding and per kind
/// of note, and its end, each naming "exploration" as the suite.
std::string json_report(const ExploreResult& result, const std::string& program);

/// A JUnit document of the suite "exploration": one test case per finding,
/// or one passing case when there is none.
std::string junit_report(const ExploreResult& result, const std::string& program,
                         std::chrono::system_clock::time_point started);

}  // namespace explore
