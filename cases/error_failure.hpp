#pragma once

#include <source_location>
#include <string_view>
#include <system_error>

namespace cases {

/// Ends the running case as failed with `context`, ": " and the error's
/// description, for a step the case performs itself (starting or waiting
/// for a background poll, starting a thread).
[[noreturn]] void fail_with_error(std::string_view context, const std::error_code& error,
                                  std::source_location where = std::source_location::current());

/// The same with the generic message for an unexpected error as context.
[[noreturn]] void fail_unexpected(const std::error_code& error,
                                  std::source_location where = std::source_location::current());

}  // namespace cases
