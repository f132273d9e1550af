#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

/// What a case did with the tool, one block per run in the order the runs
/// started, kept so that a failed case can show it before its failure message
/// (a passing case's transcript is dropped). A block is open until its run
/// ends: a background run that outlives later runs keeps its place. Safe to
/// use from any thread.
class Transcript {
 public:
  /// A fresh transcript; its clock starts now.
  Transcript();

  /// Adds a block holding `text` after every block added so far and gives
  /// its number, for `append`.
  std::size_t add(std::string text);
  /// Appends `text` to block `block`.
  void append(std::size_t block, std::string_view text);
  /// Time since the transcript began, as "+1.23 s".
  std::string elapsed() const;
  /// Every block in order; empty when nothing was recorded.
  std::string text() const;

 private:
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex lock_;
  std::vector<std::string> blocks_;
};

}  // namespace harness
