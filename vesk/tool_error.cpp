/*
 * Builds the exceptions that pair a message with an exit code: usage mistakes get exit_usage,
 * system failures get exit_failure and the strerror text.
 */
#include "vesk/tool_error.hpp"

#include <cstring>

namespace vesk {

ToolError::ToolError(const std::string& message, int exit_code)
    : std::runtime_error(message), exit_code_(exit_code) {}

ToolError usage_error(const std::string& synopsis, const std::string& detail) {
  return ToolError("Usage: " + synopsis + "\n" + detail, exit_usage);
}

ToolError os_error(const std::string& what, int err) {
  return ToolError("error: " + what + ": " + std::strerror(err), exit_failure);
}

}  // namespace vesk
