/*
 * Turns system errors and exceptions into the one-line descriptions used in failure messages. An
 * error number is looked up in a fixed table for its kind, describe_error puts that kind between
 * the number and the system's message, and describe_exception adds the context an exception
 * carries in front.
 */
#include "frame/os_error.hpp"

#include <cerrno>
#include <string_view>

namespace frame {
namespace {

struct KindName {
  int errno_value;
  std::string_view name;
};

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

// Both categories count because on POSIX each holds errno values, which the kind table can look
// up. Codes of other categories have numbers of their own, so describe_error gives just their
// message.
bool is_os_error(const std::error_code& error) {
  return error.category() == std::system_category() ||
         error.category() == std::generic_category();
}

}  // namespace

std::string_view error_kind_name(int errno_value) {
  for (const KindName& entry : kind_names) {
    if (entry.errno_value == errno_value) return entry.name;
  }
  return "Other";
}

std::string describe_error(const std::error_code& error) {
  if (!is_os_error(error)) return error.message();
  return "Os { code: " + std::to_string(error.value()) +
         ", kind: " + std::string(error_kind_name(error.value())) + ", message: \"" +
         error.message() + "\" }";
}

std::string describe_exception(const std::exception& error) {
  const auto* system_error = dynamic_cast<const std::system_error*>(&error);
  // Not a system_error, so there is no code to describe.
  if (system_error == nullptr) return error.what();
  // std::system_error's what() is "<context>: <message>"; keep the context
  // and put the structured description in place of the bare message.
  const std::string_view what = system_error->what();
  const std::string message = system_error->code().message();
  const std::string description = describe_error(system_error->code());
  // No context was given, so the description stands alone.
  if (what == message) return description;
  const std::string suffix = ": " + message;
  // The size test asks for a context that is not empty. "open a: No such file or directory" loses
  // its suffix and becomes "open a: Os { code: 2, kind: NotFound, ... }".
  if (what.size() > suffix.size() && what.ends_with(suffix)) {
    return std::string(what.substr(0, what.size() - suffix.size())) + ": " + description;
  }
  // The text does not end in the code's message, so all of it is kept as context.
  return std::string(what) + ": " + description;
}

}  // namespace frame
