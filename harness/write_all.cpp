/*
 * Turns a failed write's result into words: a fixed text for write_given_up, strerror's otherwise.
 */
#include "harness/write_all.hpp"

#include <cstring>

namespace harness {

std::string write_failure_reason(int result) {
  if (result == write_given_up) return "the run was stopped while it took nothing more";
  return std::strerror(result);
}

}  // namespace harness
