#pragma once

// Owned file descriptors (handles on Windows) and whole reads, writes,
// flushes and locks on any of them. Failures come back as std::error_code;
// nothing throws.

#include <cstdint>
#include <functional>
#include <string_view>
#include <system_error>

#include "vesk/native.hpp"
#include "vesk/result.hpp"

namespace vesk {

/// An owned file descriptor (a handle on Windows), closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(NativeHandle fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = no_handle; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  NativeHandle get() const { return fd_; }  ///< the descriptor, `no_handle` when none
  explicit operator bool() const { return fd_ != no_handle; }  ///< whether it holds one
  /// Gives the descriptor up to the caller, who then closes it.
  NativeHandle release() {
    const NativeHandle fd = fd_;
    fd_ = no_handle;
    return fd;
  }
  /// Closes now and returns close()'s error: a write error can first show
  /// up there.
  std::error_code close_now();

 private:
  NativeHandle fd_ = no_handle;
};

/// Which file an open file or a name is: equal for two opens of one file.
struct FileId {
  std::uint64_t device = 0;  ///< the device or volume
  std::uint64_t index = 0;   ///< the file on it (inode, file index)
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// What an open file is.
struct FileStatus {
  bool regular = false;    ///< a regular file (not a directory, FIFO, device, ...)
  std::uint64_t size = 0;  ///< its size in bytes
  FileId id;               ///< which file it is
  std::uint64_t links = 1;  ///< how many names it has
};

/// Looks at the open file `fd`.
Result<FileStatus> file_status(NativeHandle fd);

/// Reads the byte at `offset` of `fd` into `byte`; false when there is none
/// or it cannot be read. The file position may move (it does on Windows).
bool read_byte_at(NativeHandle fd, std::uint64_t offset, char& byte);

/// Cuts the file `fd` (open for writing) back to `size` bytes.
std::error_code truncate_to(NativeHandle fd, std::uint64_t size);

/// Moves the file position of `fd` to its start.
std::error_code rewind_file(NativeHandle fd);

/// Makes the next write to `fd`, opened for appending, land at its end.
/// Where the system appends every write itself (O_APPEND) this does nothing.
std::error_code position_at_end(NativeHandle fd);

/// The standard streams.
enum class StandardStream { input, output, error };

/// The descriptor (handle) of a standard stream.
NativeHandle standard_handle(StandardStream stream);

/// Writes all of `data` to `fd`, retrying short writes and EINTR, and
/// waiting with poll(2) while a non-blocking descriptor is full (EAGAIN).
/// Returns the error of the write that failed (EPIPE included).
std::error_code write_all(NativeHandle fd, std::string_view data);

/// Reads `fd` to its end, handing each chunk to `each_chunk`, retrying EINTR
/// and waiting with poll(2) while a non-blocking descriptor is empty.
/// Returns the error of the read that failed.
std::error_code read_chunks(NativeHandle fd,
                            const std::function<void(std::string_view chunk)>& each_chunk);

/// Flushes the data of `fd` (and the metadata needed to read it back, such
/// as its size) to the device: fdatasync(2), FlushFileBuffers on Windows.
std::error_code sync_data(NativeHandle fd);

/// Flushes `fd` (a directory: its entries) to the device: fsync(2).
std::error_code sync_all(NativeHandle fd);

/// Waits for an exclusive lock on `fd`, retrying EINTR: flock(2), or
/// LockFileEx on Windows (on a byte far past any data, so that the lock
/// keeps no reader or writer of the content out). Either is dropped by the
/// system when the file is closed or its process ends.
std::error_code lock_exclusive(NativeHandle fd);

}  // namespace vesk
