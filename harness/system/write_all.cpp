#include "harness/system/write_all.hpp"

#include <system_error>

namespace harness {

std::string write_failure_reason(int result) {
  if (result == write_given_up) return "the run was stopped while it took nothing more";
  // The portable text of the error number, which Visual Studio does not
  // flag as unsafe as it does std::strerror.
  return std::generic_category().message(result);
}

}  // namespace harness
