/*
 * Builds the errors that end a command, fixing the message layout and pairing each kind with its
 * exit code.
 */
#include "vesk/errors.hpp"

#include <cerrno>

namespace vesk {

ToolError::ToolError(const std::string& message, int exit_code)
    : std::runtime_error(message), exit_code_(exit_code) {}

ToolError usage_error(const std::string& synopsis, const std::string& detail) {
  return ToolError("Usage: " + synopsis + "\n" + detail, exit_usage);
}

ToolError os_error(const std::string& what, std::error_code error) {
  return ToolError("error: " + what + ": " + error.message(), exit_failure);
}

ToolError unconfirmed_delivery(const std::string& what, std::error_code error) {
  return ToolError("error: the message is in the inbox, but " + what + ": " + error.message() +
                       "; it may have been delivered (sent again, it may arrive twice)",
                   exit_failure);
}

// errno holds only until another call changes it, so this must come straight after the call that
// failed.
std::error_code last_system_error() { return system_error_code(errno); }

}  // namespace vesk
