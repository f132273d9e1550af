/*
 * Writes text to standard output and turns a failed write into an exception.
 */
#include "vesk/output.hpp"

#include <unistd.h>

#include "vesk/file_io.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

void write_stdout(std::string_view text) {
  if (int err = write_all(STDOUT_FILENO, text); err != 0) {
    throw os_error("cannot write to standard output", err);
  }
}

}  // namespace vesk
