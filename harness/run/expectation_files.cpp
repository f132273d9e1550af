#include "harness/run/expectation_files.hpp"

#include <utility>

#include "harness/harness.hpp"

namespace harness {

namespace {

// The file each case is judged by: the command line's, else the
// environment's, which needs no switch (set and empty: none), else the
// build's.
std::optional<std::string> expectations_path(const Options& options, const IoContext& io) {
  if (options.expectations) return options.expectations;
  if (auto value = io.env(expectations_variable)) {
    if (value->empty()) return std::nullopt;
    return value;
  }
  if (!io.expectations.empty()) return std::string(io.expectations);
  return std::nullopt;
}

}  // namespace

// Both read and checked whole before any case runs. An update starts from
// the file in use, else from the file it writes, if that is there.
std::variant<ExpectationFiles, std::string> read_expectation_files(
    const Options& options, const IoContext& io, std::span<const CaseDesc> table) {
  ExpectationFiles files;
  if (const auto path = expectations_path(options, io)) {
    auto read = read_expectations(*path, table);
    if (auto* reason = std::get_if<std::string>(&read)) return std::move(*reason);
    files.in_use = std::move(std::get<Expectations>(read));
  }
  if (!options.update_expectations) return files;
  if (files.in_use) {
    files.update_base = files.in_use;
  } else {
    auto read = read_expectations(*options.update_expectations, table, /*missing_is_empty=*/true);
    if (auto* reason = std::get_if<std::string>(&read)) return std::move(*reason);
    files.update_base = std::move(std::get<Expectations>(read));
  }
  // What the update says it changed names the file it writes.
  files.update_base->file = *options.update_expectations;
  return files;
}

}  // namespace harness
