#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "harness/expect/expectations.hpp"
#include "harness/run/entry.hpp"
#include "harness/run/options.hpp"

namespace harness {

// The expectations a run judges by and the file an update starts from.
struct ExpectationFiles {
  std::optional<Expectations> in_use;
  std::optional<Expectations> update_base;
};

/// Reads the expectations file the run is judged by (`--expectations`, else
/// the environment's, else the build's) and the one `--update-expectations`
/// starts from, both checked whole against `table` before any case runs;
/// the reason when one cannot be used.
std::variant<ExpectationFiles, std::string> read_expectation_files(
    const Options& options, const IoContext& io, std::span<const CaseDesc> table);

}  // namespace harness
