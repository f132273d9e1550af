#include "frame/line_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "harness/text.hpp"

namespace frame {

void CapturedOutput::append_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  text_.append(line);
  text_.push_back('\n');
}

std::string CapturedOutput::copy() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void CapturedOutput::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_changed_.notify_all();
}

bool CapturedOutput::wait_for_end(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return ended_changed_.wait_for(lock, timeout, [this] { return ended_; });
}

namespace {

// Takes the line end off and appends the line; false when the line is not
// text, which ends the capture.
bool append_text_line(std::string line, CapturedOutput& output) {
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  if (!harness::is_valid_utf8(line)) return false;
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

// Waits until the pipe has something or the reader is asked to stop; false
// when it is to stop or the wait failed.
bool wait_readable(const process::UniqueFd& pipe, const ReaderThread& thread) {
  pollfd fds[1] = {{pipe.get(), POLLIN, 0}};
  try {
    return thread.wait(fds);
  } catch (const std::system_error&) {
    return false;
  }
}

void read_lines(process::UniqueFd pipe, const ReaderThread& thread, CapturedOutput& output) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    if (!wait_readable(pipe, thread)) return;
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    if (!flush_complete_lines(pending, output)) return;
  }
  if (!pending.empty()) append_text_line(std::move(pending), output);
}

}  // namespace

LineReader::LineReader(process::UniqueFd pipe, std::shared_ptr<CapturedOutput> output)
    : thread_([pipe = std::make_shared<process::UniqueFd>(std::move(pipe)),
               output = std::move(output)](const ReaderThread& thread) {
        read_lines(std::move(*pipe), thread, *output);
        output->end();
      }) {}

}  // namespace frame
