/*
 * Translates errno values into short kind names by a linear search of a constant table. The
 * category is checked first, because the same number means something else in another category.
 */
#include <cerrno>

#include "process/error_kind.hpp"

namespace process {
namespace {

struct KindName {
  int errno_value;
  std::string_view name;
};

// Several values may share a name, as EACCES and EPERM do, but a value listed twice would only
// ever give its first name. The names are string literals, so the views returned stay valid for
// the whole program.
constexpr KindName kind_names[] = {
    {ENOENT, "NotFound"},
    {EACCES, "PermissionDenied"},
    {EPERM, "PermissionDenied"},
    {EEXIST, "AlreadyExists"},
    {EAGAIN, "WouldBlock"},
    {EINTR, "Interrupted"},
    {EPIPE, "BrokenPipe"},
    {EINVAL, "InvalidInput"},
    {ETIMEDOUT, "TimedOut"},
    {ECONNREFUSED, "ConnectionRefused"},
    {ECONNRESET, "ConnectionReset"},
    {ECONNABORTED, "ConnectionAborted"},
    {ENOTCONN, "NotConnected"},
    {EADDRINUSE, "AddrInUse"},
    {EADDRNOTAVAIL, "AddrNotAvailable"},
    {EHOSTUNREACH, "HostUnreachable"},
    {ENETUNREACH, "NetworkUnreachable"},
    {ENETDOWN, "NetworkDown"},
    {ENOTDIR, "NotADirectory"},
    {EISDIR, "IsADirectory"},
    {ENOTEMPTY, "DirectoryNotEmpty"},
    {EROFS, "ReadOnlyFilesystem"},
    {ELOOP, "FilesystemLoop"},
    {ESTALE, "StaleNetworkFileHandle"},
    {ENOSPC, "StorageFull"},
    {ESPIPE, "NotSeekable"},
    {EFBIG, "FileTooLarge"},
    {EBUSY, "ResourceBusy"},
    {ETXTBSY, "ExecutableFileBusy"},
    {EDEADLK, "Deadlock"},
    {EXDEV, "CrossesDevices"},
    {EMLINK, "TooManyLinks"},
    {ENAMETOOLONG, "InvalidFilename"},
    {E2BIG, "ArgumentListTooLong"},
    {ENOMEM, "OutOfMemory"},
    {ENOSYS, "Unsupported"},
};

}  // namespace

std::optional<std::string_view> os_error_kind(const std::error_code& error) {
  // Both categories carry errno values here: throw_errno uses the system one, while codes made
  // from std::errc are in the generic one.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return std::nullopt;
  }
  for (const KindName& entry : kind_names) {
    if (entry.errno_value == error.value()) return entry.name;
  }
  // Reached by any value the table lacks, 0 included, so a code that means success must be sorted
  // out by the caller.
  return "Other";
}

}  // namespace process
