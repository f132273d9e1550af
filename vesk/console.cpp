#include "vesk/console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk {

namespace {

// Another program may have left a shared descriptor non-blocking; its
// EAGAIN means "not yet", so the tool waits for the descriptor instead of
// failing or spinning.
int wait_until_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  for (;;) {
    if (::poll(&entry, 1, -1) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool is_would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

ToolError::ToolError(const std::string& message, int exit_code)
    : std::runtime_error(message), exit_code_(exit_code) {}

ToolError usage_error(const std::string& synopsis, const std::string& detail) {
  return ToolError("Usage: " + synopsis + "\n" + detail, exit_usage);
}

ToolError os_error(const std::string& what, int err) {
  return ToolError("error: " + what + ": " + std::strerror(err), exit_failure);
}

// Nothing is left to report a lost confirmation to, so its failure is
// dropped.
void say(const std::string& line) { write_all(STDERR_FILENO, line + '\n'); }

void write_stdout(std::string_view text) {
  if (int err = write_all(STDOUT_FILENO, text); err != 0) {
    throw os_error("cannot write to standard output", err);
  }
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (!is_would_block(err)) return err;
      if (int failed = wait_until_ready(fd, POLLOUT); failed != 0) return failed;
      continue;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void read_chunks(int fd, const std::string& what,
                 const std::function<void(std::string_view chunk)>& each_chunk) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      if (is_would_block(err)) err = wait_until_ready(fd, POLLIN);
      if (err == 0) continue;
      throw os_error("cannot read " + what, err);
    }
    if (n == 0) return;
    each_chunk(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::string read_stdin(std::size_t limit) {
  const std::string what = "the message on standard input";
  std::string data;
  read_chunks(STDIN_FILENO, what, [&](std::string_view chunk) {
    if (data.size() + chunk.size() > limit) {
      throw ToolError("error: " + what + " is larger than the limit of " +
                          std::to_string(limit) + " bytes",
                      exit_failure);
    }
    data.append(chunk);
  });
  return data;
}

}  // namespace vesk
