/*
 * Turns a std::error_code into a failed case: both functions end in harness::fail, which gets the
 * location passed in, not one in here.
 */
#include "cases/error_failure.hpp"

#include <string>

#include "frame/os_error.hpp"
#include "harness/case.hpp"

namespace cases {

void fail_with_error(std::string_view context, const std::error_code& error,
                     std::source_location where) {
  harness::fail(std::string(context) + ": " + frame::describe_error(error), where);
}

void fail_unexpected(const std::error_code& error, std::source_location where) {
  fail_with_error(frame::unexpected_error_message, error, where);
}

}  // namespace cases
