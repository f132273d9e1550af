/*
 * Translates Win32 error codes into the same kind of short names, again by category check and then
 * linear search. Codes that differ only in detail fall together, so callers can treat them alike.
 */
#include <windows.h>

#include "process/error_kind.hpp"
#include "process/system_windows.hpp"

namespace process {
namespace {

struct KindName {
  DWORD error;
  std::string_view name;
};

// Both a missing file and a missing directory on the way to it give "NotFound". WAIT_TIMEOUT is a
// wait result that also serves as an error code, so it belongs here too.
constexpr KindName kind_names[] = {
    {ERROR_FILE_NOT_FOUND, "NotFound"},
    {ERROR_PATH_NOT_FOUND, "NotFound"},
    {ERROR_ACCESS_DENIED, "PermissionDenied"},
    {ERROR_ALREADY_EXISTS, "AlreadyExists"},
    {ERROR_FILE_EXISTS, "AlreadyExists"},
    {ERROR_BROKEN_PIPE, "BrokenPipe"},
    {ERROR_NO_DATA, "BrokenPipe"},
    {ERROR_INVALID_PARAMETER, "InvalidInput"},
    {WAIT_TIMEOUT, "TimedOut"},
    {ERROR_DIRECTORY, "NotADirectory"},
    {ERROR_DIR_NOT_EMPTY, "DirectoryNotEmpty"},
    {ERROR_WRITE_PROTECT, "ReadOnlyFilesystem"},
    {ERROR_CANT_RESOLVE_FILENAME, "FilesystemLoop"},
    {ERROR_DISK_FULL, "StorageFull"},
    {ERROR_HANDLE_DISK_FULL, "StorageFull"},
    {ERROR_SHARING_VIOLATION, "ResourceBusy"},
    {ERROR_LOCK_VIOLATION, "ResourceBusy"},
    {ERROR_NOT_SAME_DEVICE, "CrossesDevices"},
    {ERROR_FILENAME_EXCED_RANGE, "InvalidFilename"},
    {ERROR_INVALID_NAME, "InvalidFilename"},
    {ERROR_NOT_ENOUGH_MEMORY, "OutOfMemory"},
    {ERROR_OUTOFMEMORY, "OutOfMemory"},
    {ERROR_NOT_SUPPORTED, "Unsupported"},
    {ERROR_CALL_NOT_IMPLEMENTED, "Unsupported"},
};

}  // namespace

std::optional<std::string_view> os_error_kind(const std::error_code& error) {
  // The category is taken from windows_error itself, so codes built by it are always recognised;
  // an errno value in the generic category gets nothing, since its number would match an unrelated
  // entry.
  if (error.category() != windows_error(0).category()) return std::nullopt;
  for (const KindName& entry : kind_names) {
    // error_code holds an int and DWORD is unsigned, so the cast makes both sides the same type.
    if (entry.error == static_cast<DWORD>(error.value())) return entry.name;
  }
  return "Other";
}

}  // namespace process
