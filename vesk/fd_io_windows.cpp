/*
 * Carries out the same operations on Win32 handles, turning the thread's last error into
 * std::error_code. Reading and writing share one file position, and read_byte_at may move it. An
 * appender therefore takes lock_exclusive first, does its look at the last byte, then calls
 * position_at_end and write_all; in another order the record could land in the middle of the file.
 */
#include <windows.h>

#include <algorithm>

#include "vesk/fd_io.hpp"
#include "vesk/win32.hpp"

namespace vesk {

namespace {

// WriteFile and ReadFile take a DWORD count.
constexpr std::size_t max_transfer = 1u << 30;

bool is_end_of_stream(DWORD err) { return err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF; }

}  // namespace

Fd::~Fd() {
  if (fd_ != no_handle) ::CloseHandle(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ != no_handle) ::CloseHandle(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::error_code Fd::close_now() {
  if (fd_ == no_handle) return {};
  return ::CloseHandle(release()) ? std::error_code() : last_windows_error();
}

std::error_code write_all(NativeHandle fd, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    // The cap keeps the cast to DWORD from losing bits: 3 GiB goes out as three writes of 1 GiB
    // when each is taken whole.
    const auto size = static_cast<DWORD>(std::min(data.size(), max_transfer));
    if (!::WriteFile(fd, data.data(), size, &written, nullptr)) return last_windows_error();
    data.remove_prefix(written);
  }
  return {};
}

std::error_code read_chunks(NativeHandle fd,
                            const std::function<void(std::string_view chunk)>& each_chunk) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(fd, buf, sizeof buf, &n, nullptr)) {
      const DWORD err = ::GetLastError();
      // A pipe whose writer closed ends so.
      if (is_end_of_stream(err)) return {};
      return windows_error_code(err);
    }
    if (n == 0) return {};
    each_chunk(std::string_view(buf, n));
  }
}

std::error_code sync_data(NativeHandle fd) {
  return ::FlushFileBuffers(fd) ? std::error_code() : last_windows_error();
}

std::error_code sync_all(NativeHandle fd) { return sync_data(fd); }

std::error_code lock_exclusive(NativeHandle fd) {
  // The lock covers one byte, at the offset given here, and shuts out only those who lock that
  // same byte. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for its turn.
  OVERLAPPED at{};
  at.Offset = lock_byte_low;
  at.OffsetHigh = lock_byte_high;
  if (!::LockFileEx(fd, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return last_windows_error();
  return {};
}

Result<FileStatus> file_status(NativeHandle fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(fd, &info)) return last_windows_error();
  // The attributes rule out directories, reparse points and devices; the type check also turns
  // away pipes and consoles.
  const bool regular =
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
      ::GetFileType(fd) == FILE_TYPE_DISK;
  FileStatus status;
  status.regular = regular;
  // The size comes in 32-bit halves: high 1 and low 5 make 4294967301. The cast must come before
  // the shift, as shifting a 32-bit value by 32 is undefined.
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.id = {info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  status.links = info.nNumberOfLinks;
  return status;
}

bool read_byte_at(NativeHandle fd, std::uint64_t offset, char& byte) {
  // The OVERLAPPED offset, split into low and high halves, says where to read, whatever the
  // current position. At the end of the file no byte arrives, which gives false.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  return ::ReadFile(fd, &byte, 1, &n, &at) && n == 1;
}

std::error_code truncate_to(NativeHandle fd, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  // Sets the size directly and leaves the file position where it was, possibly past the new end,
  // so a later append needs position_at_end again.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(fd, FileEndOfFileInfo, &end, sizeof end)) {
    return last_windows_error();
  }
  return {};
}

std::error_code rewind_file(NativeHandle fd) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(fd, zero, nullptr, FILE_BEGIN) ? std::error_code()
                                                           : last_windows_error();
}

// A handle that may also cut the file back (truncate_to) cannot be opened in
// append mode, so the appender, holding the lock, moves to the end itself.
std::error_code position_at_end(NativeHandle fd) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(fd, zero, nullptr, FILE_END) ? std::error_code() : last_windows_error();
}

NativeHandle standard_handle(StandardStream stream) {
  switch (stream) {
    case StandardStream::input:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::output:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::error:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace vesk
