#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "process/native_handle.hpp"

namespace harness {

/// What one record to the guardian says; the first byte of its message,
/// followed by its text (a number, or a path in UTF-8 and for a home the
/// names of the variables that tie a process to it, each ended by a NUL
/// byte). A group's number is its leader's process id. Where the link is a
/// byte stream (a pipe on Windows, a stream socket on POSIX systems other
/// than Linux) each message is preceded by its length, four bytes, least
/// significant first (see framed).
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

/// `message` as it goes over a link that is a byte stream: preceded by its
/// length (see GuardianRecord).
std::string framed(std::string_view message);

/// Takes the whole framed messages at the front of `bytes` off it and gives
/// them in order; an incomplete one stays for more bytes to follow.
std::vector<std::string> take_framed(std::string& bytes);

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
/// Safe to use from any thread. A link made without an end records nothing
/// (a run without a guardian). The queue is the same everywhere; how one
/// message goes, and how the link waits to send, is each platform's
/// (guardian_link_posix.cpp: a SOCK_SEQPACKET socket, or a stream socket
/// whose frame the socket took in part has its rest sent before the next;
/// guardian_link_windows.cpp: an overlapped pipe, one write at a time in
/// flight).
class GuardianLink {
 public:
  /// One line (with its newline) for stderr: why the guardian is gone.
  using Notice = std::function<void(std::string_view line)>;

  /// How many unsent records the link keeps before it gives the guardian up.
  static constexpr std::size_t backlog_limit = 4096;

  /// A link to no guardian.
  GuardianLink() = default;
  /// A link over `end`, which it owns: on POSIX systems a connected Unix
  /// socket (close-on-exec), SOCK_SEQPACKET (Linux) or SOCK_STREAM (its
  /// messages then framed), on Windows the writing end of a
  /// pipe opened for overlapped I/O (not inheritable). Throws
  /// std::system_error on Windows when the event its writes signal cannot
  /// be made.
  GuardianLink(process::OwnedHandle end, Notice notice);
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
  /// The platform's end of the link and what a send has in flight there.
  struct Channel;
  struct ChannelClose {
    void operator()(Channel* channel) const;
  };
  enum class Sent { all, later, gone };

  // The platform's part (guardian_link_<platform>.cpp), each under lock_.
  static Channel* open_channel(process::OwnedHandle end);
  // Sends `message` without waiting, or says it must wait (later) or why
  // the guardian is gone.
  static Sent send_one(Channel& channel, const std::string& message, std::string& why);
  // Whether a message sent is still on its way (false: none, or it failed).
  static bool in_flight(Channel& channel);
  // Waits at most `bound` until a message can go on, or the last one has;
  // false when the wait itself failed.
  static bool wait_to_send(Channel& channel, std::chrono::milliseconds bound);

  void record(GuardianRecord kind, std::string_view text);
  // Sends what is pending; false when the guardian is gone, `why` set.
  // Under lock_.
  bool flush_pending(std::string& why);
  void give_up(std::string_view why);

  mutable std::mutex lock_;
  std::unique_ptr<Channel, ChannelClose> channel_;
  Notice notice_;
  std::deque<std::string> pending_;
};

}  // namespace harness
