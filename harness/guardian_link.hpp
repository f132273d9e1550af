#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

/// What one record to the guardian says; the first byte of its message,
/// followed by its text (a number, or a path and for a home the names of the
/// variables that tie a process to it, each ended by a NUL byte).
enum class GuardianRecord : char {
  group = 'G',           ///< a process group led by an unreaped child
  group_reaped = 'g',    ///< its leader was reaped: the id is free again
  home = 'H',            ///< a case's home, removed when the suite dies
  home_settled = 'h',    ///< removed by the run, or kept by it
  file = 'F',            ///< a temporary report file
  file_settled = 'f',    ///< renamed into place or removed by the run
  keep_homes = 'K',      ///< the run keeps its homes: name them, remove none
  clean_end = 'E',       ///< the run ended whole: nothing is left to do
};

/// The suite's end of its link to the guardian (see guardian.hpp): the run
/// records here each process group, home and temporary report file as it
/// makes it, and what it has itself reaped, removed or kept, so that a suite
/// killed outright leaves nothing behind. What is recorded is what the
/// guardian clears up when the suite's end of the link closes without a
/// clean end.
///
/// A record never blocks and never raises SIGPIPE: it is sent at once, or,
/// when the guardian is behind, kept in order and sent before the next one.
/// The lock it takes is its own and is never held across a wait. Once the
/// guardian has gone (or falls `backlog_limit` records behind) the link says
/// so once through its notice and records nothing more; the run goes on.
/// Safe to use from any thread. A link made without a socket records
/// nothing (a run without a guardian).
class GuardianLink {
 public:
  /// One line (with its newline) for stderr: why the guardian is gone.
  using Notice = std::function<void(std::string_view line)>;

  /// How many unsent records the link keeps before it gives the guardian up.
  static constexpr std::size_t backlog_limit = 4096;

  /// A link to no guardian.
  GuardianLink() = default;
  /// A link over the connected socket `socket`, which it owns (close-on-exec).
  GuardianLink(int socket, Notice notice);
  ~GuardianLink();
  GuardianLink(const GuardianLink&) = delete;
  GuardianLink& operator=(const GuardianLink&) = delete;

  /// Whether a guardian was linked and has not been given up.
  bool linked() const;

  void add_group(std::int64_t id);
  void group_reaped(std::int64_t id);
  void add_home(const std::filesystem::path& path, const std::vector<std::string>& variables);
  void home_settled(const std::filesystem::path& path);
  void add_file(const std::string& path);
  void file_settled(const std::string& path);
  /// The run keeps the homes of its cases (`--keep-homes`).
  void keep_homes();

  /// Tells the guardian the run ended whole, waiting at most `bound` for
  /// records still unsent, and closes the link: the guardian then exits and
  /// removes nothing.
  void finish(std::chrono::milliseconds bound);

 private:
  void record(GuardianRecord kind, std::string_view text);
  // Sends what is pending; false when the guardian is gone. Under lock_.
  bool flush_pending();
  void give_up(std::string_view why);

  mutable std::mutex lock_;
  int socket_ = -1;
  Notice notice_;
  std::deque<std::string> pending_;
};

}  // namespace harness
