#pragma once

// Owned file descriptors and whole reads, writes, flushes and locks on
// any descriptor. Failures come back as std::error_code; nothing throws.

#include <functional>
#include <string_view>
#include <system_error>

namespace vesk {

/// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }                      ///< the descriptor, -1 when none
  explicit operator bool() const { return fd_ >= 0; }  ///< whether it holds one
  /// Gives the descriptor up to the caller, who then closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now and returns close()'s error: a write error can first show
  /// up there.
  std::error_code close_now();

 private:
  int fd_ = -1;
};

/// Writes all of `data` to `fd`, retrying short writes and EINTR, and
/// waiting with poll(2) while a non-blocking descriptor is full (EAGAIN).
/// Returns the error of the write that failed (EPIPE included).
std::error_code write_all(int fd, std::string_view data);

/// Reads `fd` to its end, handing each chunk to `each_chunk`, retrying EINTR
/// and waiting with poll(2) while a non-blocking descriptor is empty.
/// Returns the error of the read that failed.
std::error_code read_chunks(int fd, const std::function<void(std::string_view chunk)>& each_chunk);

/// Flushes the data of `fd` (and the metadata needed to read it back, such
/// as its size) to the device: fdatasync(2).
std::error_code sync_data(int fd);

/// Flushes `fd` (a directory: its entries) to the device: fsync(2).
std::error_code sync_all(int fd);

/// Waits for an exclusive flock(2) on `fd`, retrying EINTR.
std::error_code lock_exclusive(int fd);

}  // namespace vesk
