#include "frame/background.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "frame/checks.hpp"
#include "harness/case.hpp"
#include "harness/text.hpp"
#include "process/errno_error.hpp"

namespace frame {


namespace {

// The shell line that starts the same process in the background of a shell.
std::string background_command(const process::SpawnRequest& request) {
  std::string line = shell_quote(request.program);
  for (const std::string& arg : request.args) line += ' ' + shell_quote(arg);
  return line + " &";
}

}  // namespace

BackgroundTool spawn_poll(const SandboxHome& home, std::vector<std::string> args,
                          std::string_view spawn_context, harness::SourceLocation where) {
  const process::SpawnRequest request = background_tool(home, std::move(args));
  RunRecord record(home.context(), background_command(request));
  record.note("started", /*timed=*/true);
  try {
    return {start_tool(request, home.context()), command_line(request.program, request.args), record};
  } catch (const std::system_error& e) {
    record.could_not_start(e.code());
    fail_with_error(spawn_context, e.code(), where);
  }
}

static_assert(poll_end_limit == std::chrono::seconds{10}, "the failure message names the bound");

RunOutput wait_for_poll(BackgroundTool& poll, std::string_view wait_context,
                        harness::SourceLocation where) {
  RunOutput output;
  try {
    output = named_run(poll.process.communicate({}, {.limit = poll_end_limit}), poll.command);
  } catch (const std::system_error& e) {
    poll.record.note("waiting for it failed: " + describe_error(e.code()), /*timed=*/true);
    fail_with_error(wait_context, e.code(), where);
  }
  poll.record.note("ended", /*timed=*/true);
  poll.record.ended(output);
  // The limit's kill has already reaped the poll: nothing is left of it.
  if (output.timed_out) {
    harness::fail("poll did not end within 10 s after the message was delivered", where);
  }
  check_read_whole(output, poll.command, where);
  return output;
}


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
// when it is to stop.
bool wait_readable(int pipe, int stop) {
  for (;;) {
    pollfd fds[2] = {{pipe, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    return true;
  }
}

void read_lines(process::UniqueFd pipe, int stop, CapturedOutput& output) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    if (!wait_readable(pipe.get(), stop)) return;
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    if (!flush_complete_lines(pending, output)) return;
  }
  if (!pending.empty()) append_text_line(std::move(pending), output);
}

process::UniqueFd make_stop_event() {
  process::UniqueFd event(::eventfd(0, EFD_CLOEXEC));
  if (!event) process::throw_errno(errno, "failed to create an eventfd");
  return event;
}

}  // namespace

LineReader::LineReader(process::UniqueFd pipe, std::shared_ptr<CapturedOutput> output)
    : stop_(make_stop_event()),
      thread_([pipe = std::move(pipe), output = std::move(output), stop = stop_.get()]() mutable {
        read_lines(std::move(pipe), stop, *output);
        output->end();
      }) {}

LineReader::~LineReader() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace frame
