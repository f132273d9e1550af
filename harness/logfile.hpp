#pragma once

#include <optional>
#include <string>

#include "harness/result.hpp"
#include "process/unique_fd.hpp"

namespace harness {

/// The `--logfile` record of a run: one line per finished case, "ok NAME",
/// "failed NAME" or "ignored NAME", written as the cases finish. The file is
/// opened close-on-exec, so no tool run ever holds it.
class Logfile {
 public:
  /// Creates or truncates the file at `path`; returns why it cannot when it
  /// cannot (the logfile then stays closed).
  std::optional<std::string> open(const std::string& path);
  /// Adds the line of `result` when the file is open.
  void record(const CaseResult& result);

 private:
  process::UniqueFd file_;
};

}  // namespace harness
