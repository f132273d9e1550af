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
  /// Time from the transcript's beginning to `at` (none before it), as
  /// "+1.23 s".
  std::string elapsed_at(std::chrono::steady_clock::time_point at) const;
  /// Adds `line` (with its line feed) to the lines that open the transcript,
  /// before every block: what later lines use (a shell function). Each line
  /// once, in the order first added.
  void open_with(std::string line);
  /// Adds `line` (with its line feed) to the lines that close the
  /// transcript, after every block: what a shell the transcript is pasted
  /// into must do once the runs are done (end what they left running, say
  /// what they made). Each line once: commands in the order first added,
  /// then comments ("#") in the order first added.
  void close_with(std::string line);
  /// The opening lines, every block in order, then the closing lines; empty
  /// when no block was recorded.
  std::string text() const;

 private:
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex lock_;
  std::vector<std::string> opening_;
  std::vector<std::string> blocks_;
  std::vector<std::string> closing_;
};

}  // namespace harness
