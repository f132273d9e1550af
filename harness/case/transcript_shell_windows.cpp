#include "harness/case/transcript_shell.hpp"

namespace harness {

// Neither cmd nor PowerShell reads these lines, and a reader on Windows
// would not guess which shell does.
std::string_view transcript_heading() {
  return "# the case's tool runs, as POSIX sh lines (Git Bash, MSYS2): paste them into such a "
         "shell to make the home and repeat the runs\n";
}

}  // namespace harness
