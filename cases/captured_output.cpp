#include "cases/captured_output.hpp"

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "frame/text.hpp"

namespace cases {

void CapturedOutput::append_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  text_.append(line);
  text_.push_back('\n');
}

std::string CapturedOutput::copy() const {
  std::lock_guard lock(mutex_);
  return text_;
}

namespace {

// Takes the line end off and appends the line; false when the line is not
// text, which ends the capture.
bool append_text_line(std::string line, CapturedOutput& output) {
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  if (!frame::is_valid_utf8(line)) return false;
  output.append_line(line);
  return true;
}

// Hands out the complete lines gathered in `pending`; false once the capture
// has to stop.
bool flush_complete_lines(std::string& pending, CapturedOutput& output) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    if (!append_text_line(pending.substr(start, end + 1 - start), output)) return false;
  }
  pending.erase(0, start);
  return true;
}

}  // namespace

void read_lines_into(frame::UniqueFd pipe, std::shared_ptr<CapturedOutput> output) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    if (!flush_complete_lines(pending, *output)) return;
  }
  if (!pending.empty()) append_text_line(std::move(pending), *output);
}

}  // namespace cases
