#include "vesk/console.hpp"

#include "vesk/errors.hpp"
#include "vesk/fd_io.hpp"

namespace vesk {

// Nothing is left to report a lost line to, so its failure is dropped;
// a confirmation whose loss matters is written with `try_say`.
void say(const std::string& line) { [[maybe_unused]] const std::error_code lost = try_say(line); }

std::error_code try_say(const std::string& line) {
  return write_all(standard_handle(StandardStream::error), line + '\n');
}

void write_stdout(std::string_view text) {
  if (auto error = write_all(standard_handle(StandardStream::output), text)) {
    throw os_error("cannot write to standard output", error);
  }
}

std::string read_stdin(std::size_t limit) {
  const std::string what = "the message on standard input";
  std::string data;
  const std::error_code error = read_chunks(standard_handle(StandardStream::input), [&](std::string_view chunk) {
    if (data.size() + chunk.size() > limit) {
      throw ToolError("error: " + what + " is larger than the limit of " +
                          std::to_string(limit) + " bytes",
                      exit_failure);
    }
    data.append(chunk);
  });
  if (error) throw os_error("cannot read " + what, error);
  return data;
}

}  // namespace vesk
