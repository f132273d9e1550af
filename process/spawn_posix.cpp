#include "process/spawn_posix.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/errno_error.hpp"
#include "process/group.hpp"

namespace process {
namespace {

// Keeps a pipe end out of 0..2: dup2 onto the same number would leave it
// close-on-exec in the child.
UniqueFd above_standard_streams(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) throw_errno(errno, "failed to move a pipe descriptor");
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (pipe_close_on_exec(fds) != 0) throw_errno(errno, "failed to create a pipe");
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  return {above_standard_streams(std::move(read_end)),
          above_standard_streams(std::move(write_end))};
}

class FileActions {
 public:
  FileActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_)) {
      throw_errno(error, "posix_spawn_file_actions_init");
    }
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void dup2(int fd, int target) {
    if (const int error = ::posix_spawn_file_actions_adddup2(&actions_, fd, target)) {
      throw_errno(error, "posix_spawn_file_actions_adddup2");
    }
  }
  void open_null(int target) {
    if (const int error =
            ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0)) {
      throw_errno(error, "posix_spawn_file_actions_addopen");
    }
  }
  // A tool gets its three standard streams and nothing else, whatever this
  // process was handed by its own caller without close-on-exec. Added last:
  // the pipe ends are on 0..2 by then.
  void close_the_rest() { close_all_but_standard(&actions_); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // An empty signal mask and every signal at its default: the child must not
  // inherit a signal its caller ignores or any thread's blocked signals.
  SpawnAttributes() {
    if (const int error = ::posix_spawnattr_init(&attributes_)) {
      throw_errno(error, "posix_spawnattr_init");
    }
    sigset_t empty;
    sigset_t all;
    // sigfillset leaves out the C library's own real-time signals, which the
    // spawn then sets to ignored in the child, and an ignored signal survives
    // exec. Every bit set puts those back to default too; the child has its
    // own process id, so nothing aimed at the suite's threads can reach it
    // before it execs.
    std::memset(&all, 0xff, sizeof all);
    try {
      if (sigemptyset(&empty) != 0) throw_errno(errno, "sigemptyset");
      check(::posix_spawnattr_setsigmask(&attributes_, &empty), "posix_spawnattr_setsigmask");
      check(::posix_spawnattr_setsigdefault(&attributes_, &all), "posix_spawnattr_setsigdefault");
      // A group of its own, so that the child and whatever it starts can be
      // ended together, and a terminal's Ctrl-C reaches only the suite,
      // which then ends the groups itself.
      check(::posix_spawnattr_setpgroup(&attributes_, 0), "posix_spawnattr_setpgroup");
      check(
          ::posix_spawnattr_setflags(
              &attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP),
          "posix_spawnattr_setflags");
    } catch (...) {
      ::posix_spawnattr_destroy(&attributes_);
      throw;
    }
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  static void check(int error, const char* call) {
    if (error != 0) throw_errno(error, call);
  }

  posix_spawnattr_t attributes_;
};

std::vector<char*> null_terminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Sets up one standard stream of the child; returns the parent's pipe end.
UniqueFd plan_stream(Stdio mode, int target, bool child_reads, FileActions& actions,
                     std::vector<UniqueFd>& child_ends) {
  switch (mode) {
    case Stdio::inherit:
      return {};
    case Stdio::null:
      actions.open_null(target);
      return {};
    case Stdio::pipe:
      break;
  }
  Pipe pipe = make_pipe();
  UniqueFd& child_end = child_reads ? pipe.read_end : pipe.write_end;
  actions.dup2(child_end.get(), target);
  child_ends.push_back(std::move(child_end));
  return child_reads ? std::move(pipe.write_end) : std::move(pipe.read_end);
}

}  // namespace

Child Child::spawn(const SpawnRequest& request) {
  FileActions actions;
  SpawnAttributes attributes;
  std::vector<UniqueFd> child_ends;
  Child child;
  child.stdin_ = plan_stream(request.stdin_mode, STDIN_FILENO, true, actions, child_ends);
  child.stdout_ = plan_stream(request.stdout_mode, STDOUT_FILENO, false, actions, child_ends);
  child.stderr_ = plan_stream(request.stderr_mode, STDERR_FILENO, false, actions, child_ends);
  actions.close_the_rest();

  std::vector<std::string> arg_strings;
  arg_strings.reserve(request.args.size() + 1);
  arg_strings.push_back(request.program);
  arg_strings.insert(arg_strings.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_strings =
      request.environment.with(request.env_set, request.env_remove);
  std::vector<char*> argv = null_terminated(arg_strings);
  std::vector<char*> envp = null_terminated(env_strings);

  pid_t pid = -1;
  const int error = spawn_child(&pid, request.program.c_str(), actions.get(), attributes.get(),
                                argv.data(), envp.data());
  if (error != 0) {
    throw std::system_error(error, std::system_category(), "failed to start " + request.program);
  }
  child.pid_ = pid;
  child.group_ = ProcessGroup(pid, {});
  child.pidfd_ = open_exit_watch(pid);
  return child;
}

}  // namespace process
