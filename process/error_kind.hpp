#pragma once

#include <optional>
#include <string_view>
#include <system_error>

namespace process {

/// The kind of an operating-system error, as a short name ("NotFound",
/// "PermissionDenied", ...; "Other" when it has no closer name); nothing
/// when `error` is not one of the system's own (errno values on POSIX
/// systems, Win32 errors on Windows).
std::optional<std::string_view> os_error_kind(const std::error_code& error);

}  // namespace process
