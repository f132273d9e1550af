#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace frame {

/// The generic message for an unexpected error, put before ": " and the
/// error's description when no context message was given.
inline constexpr std::string_view unexpected_error_message = "unexpected error";

/// The kind of an operating-system error, as a short name ("NotFound",
/// "PermissionDenied", ...; "Other" when it has no closer name).
std::string_view error_kind_name(int errno_value);

/// Describes an error for a failure message. An operating-system error shows
/// its code, kind and the system's message:
/// `Os { code: 2, kind: NotFound, message: "No such file or directory" }`.
std::string describe_error(const std::error_code& error);

/// Describes `error` for a failure message: a std::system_error as above,
/// after the context its what() gives; any other exception by its what().
std::string describe_exception(const std::exception& error);

}  // namespace frame
