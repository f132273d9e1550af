#pragma once

#include <string>
#include <system_error>

namespace process {

/// Throws std::system_error for the OS error `error` (an errno value), with
/// `what` as its context ("failed to create a pipe").
[[noreturn]] inline void throw_errno(int error, const std::string& what) {
  throw std::system_error(error, std::system_category(), what);
}

}  // namespace process
