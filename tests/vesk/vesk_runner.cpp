#include "vesk_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace vesk_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

// O_CLOEXEC matters: tests start tools from several threads at once, and a
// pipe end leaked into another child would keep a pipe open past its owner.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail_errno("pipe2");
  return {fds[0], fds[1]};
}

std::vector<std::string> build_environment(const ChildEnv& env) {
  std::vector<std::string> result;
  auto overridden = [&](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('='));
    for (const auto& removed : env.remove) {
      if (removed == name) return true;
    }
    for (const auto& [set_name, value] : env.set) {
      if (set_name == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) result.emplace_back(*e);
  }
  for (const auto& [name, value] : env.set) result.push_back(name + "=" + value);
  return result;
}

struct Spawned {
  pid_t pid;
  int in_fd;  // -1 when stdin is /dev/null
  int out_fd;
  int err_fd;
};

Spawned spawn(const std::vector<std::string>& args, const ChildEnv& env, bool stdin_pipe) {
  std::vector<std::string> argv_text{vesk_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = build_environment(env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in = stdin_pipe ? make_pipe() : Pipe{};
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {in.read, out.write, err.write}) {
    if (fd >= 0) ::close(fd);
  }
  if (rc != 0) {
    for (int fd : {in.write, out.read, err.read}) {
      if (fd >= 0) ::close(fd);
    }
    errno = rc;
    fail_errno("posix_spawn " + argv_text[0]);
  }
  return {pid, in.write, out.read, err.read};
}

int decode_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Moves bytes between the child and the strings until both outputs end.
void communicate(Spawned& child, const std::string& input, RunResult& result) {
  std::size_t written = 0;
  if (child.in_fd >= 0 && input.empty()) {
    ::close(child.in_fd);
    child.in_fd = -1;
  }
  if (child.in_fd >= 0) ::fcntl(child.in_fd, F_SETFL, O_NONBLOCK);
  while (child.out_fd >= 0 || child.err_fd >= 0) {
    pollfd fds[3] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0},
                     {child.in_fd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      fail_errno("poll");
    }
    if (fds[2].revents != 0) {
      ssize_t n = ::write(child.in_fd, input.data() + written, input.size() - written);
      // A child that stops reading early is not an error of the run.
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        ::close(child.in_fd);
        child.in_fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = i == 0 ? child.out_fd : child.err_fd;
      std::string& into = i == 0 ? result.out : result.err;
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  if (child.in_fd >= 0) ::close(child.in_fd);
}

}  // namespace

std::string vesk_path() { return VESK_PATH; }

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

TempHome::TempHome() {
  // A tool that ends without reading its stdin must show up as EPIPE on our
  // write, not kill the test process.
  static const bool sigpipe_ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)sigpipe_ignored;
  std::string pattern = (fs::temp_directory_path() / "vesk-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail_errno("mkdtemp");
  path_ = pattern;
}

TempHome::~TempHome() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ChildEnv TempHome::child_env(const ChildEnv& extra) const {
  ChildEnv env;
  env.set = {{"HOME", path_.string()}, {"ZEM_HOME", zem().string()}};
  env.set.insert(env.set.end(), extra.set.begin(), extra.set.end());
  env.remove = extra.remove;
  bool session_given = false;
  for (const auto& [name, value] : extra.set) session_given |= name == "VESK_SESSION_ID";
  if (!session_given) env.remove.push_back("VESK_SESSION_ID");
  return env;
}

RunResult TempHome::run(const std::vector<std::string>& args, const std::string& input,
                        const ChildEnv& env) const {
  Spawned child = spawn(args, child_env(env), /*stdin_pipe=*/true);
  RunResult result;
  communicate(child, input, result);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) fail_errno("waitpid");
  }
  result.code = decode_status(status);
  return result;
}

std::unique_ptr<Background> TempHome::start(const std::vector<std::string>& args,
                                            const ChildEnv& env) const {
  Spawned child = spawn(args, child_env(env), /*stdin_pipe=*/false);
  ::fcntl(child.out_fd, F_SETFL, O_NONBLOCK);
  ::fcntl(child.err_fd, F_SETFL, O_NONBLOCK);
  return std::make_unique<Background>(child.pid, child.out_fd, child.err_fd);
}

Background::Background(pid_t pid, int out_fd, int err_fd)
    : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}

Background::~Background() {
  if (!reaped_) kill_now();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void Background::pump(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) {
    if (timeout_ms > 0) ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) continue;
    int& fd = i == 0 ? out_fd_ : err_fd_;
    std::string& into = i == 0 ? out_ : err_;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        fd = -1;
      }
      break;
    }
  }
}

bool Background::wait_for(const std::string& into, const std::string& needle,
                          std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (into.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pump(static_cast<int>(std::min<long long>(left.count(), 50)));
  }
  return true;
}

bool Background::wait_for_out(const std::string& needle, std::chrono::milliseconds timeout) {
  return wait_for(out_, needle, timeout);
}

bool Background::wait_for_err(const std::string& needle, std::chrono::milliseconds timeout) {
  return wait_for(err_, needle, timeout);
}

void Background::read_available() { pump(0); }

bool Background::ended() {
  if (reaped_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    code_ = decode_status(status);
  }
  return reaped_;
}

bool Background::wait_end(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!ended()) {
    if (Clock::now() >= deadline) return false;
    pump(10);
  }
  return true;
}

void Background::close_out() {
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
}

void Background::kill_now() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  code_ = -1;
}

int Background::finish() {
  while (out_fd_ >= 0 || err_fd_ >= 0) pump(-1);
  if (!reaped_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) fail_errno("waitpid");
    }
    reaped_ = true;
    code_ = decode_status(status);
  }
  return code_;
}

}  // namespace vesk_test
