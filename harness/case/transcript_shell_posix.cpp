/*
 * Supplies the transcript's heading as a comment, which sh skips.
 */
#include "harness/case/transcript_shell.hpp"

namespace harness {

std::string_view transcript_heading() {
  return "# the case's tool runs (paste the lines into sh to run them again):\n";
}

}  // namespace harness
