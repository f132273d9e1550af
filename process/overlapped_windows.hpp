#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

#include "process/unique_handle_windows.hpp"

namespace process {

/// One overlapped read or write on a pipe end, at most one in flight. Its
/// buffer and OVERLAPPED stay where they are while the system uses them, so
/// it is neither copied nor moved; its owner cancels what is in flight
/// (cancel) before it closes the pipe or drops the transfer.
class Transfer {
 public:
  /// Throws std::system_error when its event cannot be made.
  Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Whether a read or write is in flight; its event is then the one to wait on.
  bool pending() const { return pending_; }
  HANDLE event() const { return event_.get(); }

  /// What a finished read or write gave.
  struct Outcome {
    bool done = false;       ///< it finished (else it is still in flight)
    std::string_view bytes;  ///< for a read: what it read
    DWORD count = 0;         ///< for a write: how much it wrote
    bool ended = false;      ///< the other end is closed
    DWORD error = 0;         ///< any other failure
  };

  /// Starts a read of `pipe`; a read that ends at once is handed back done.
  Outcome start_read(HANDLE pipe);
  /// Starts a write of `data` to `pipe`; `data` stays valid until it is done.
  Outcome start_write(HANDLE pipe, std::string_view data);
  /// Whether the transfer in flight has finished, without waiting.
  Outcome poll(HANDLE pipe);
  /// Cancels the transfer in flight on `pipe` and waits until the system is
  /// done with it; what it had read by then is handed back.
  Outcome cancel(HANDLE pipe);

 private:
  Outcome finish(HANDLE pipe, bool wait);

  OVERLAPPED overlapped_{};
  UniqueHandle event_;
  char buffer_[65536];
  bool pending_ = false;
  bool reading_ = false;
};

}  // namespace process
