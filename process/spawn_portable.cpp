#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>

#include "process/group.hpp"
#include "process/spawn_posix.hpp"

namespace process {

namespace {

// Plain POSIX makes a pipe in two steps, pipe and then FD_CLOEXEC, and a
// child started between them would inherit its ends (and hold the pipe open
// until it ends). A spawn therefore waits until no pipe is half made, and
// pipes wait while a spawn runs; pipes made together never wait for each
// other. One lock per process, as the descriptor table it guards is: every
// spawn copies the whole table, whoever made the pipe and however far from
// the spawn (the run's and a test's spawns, the pipe readers' stop pipes,
// the signal watch's latch), so the callers cannot be handed a common lock.
std::shared_mutex& descriptor_table_lock() {
  static std::shared_mutex lock;
  return lock;
}

}  // namespace

int pipe_close_on_exec(int fds[2]) noexcept {
  std::shared_lock making(descriptor_table_lock());
  if (::pipe(fds) != 0) return -1;
  for (int index = 0; index < 2; ++index) {
    if (::fcntl(fds[index], F_SETFD, FD_CLOEXEC) != 0) {
      const int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      errno = error;
      return -1;
    }
  }
  return 0;
}

int spawn_child(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[],
                char* const envp[]) noexcept {
  std::unique_lock spawning(descriptor_table_lock());
  return ::posix_spawn(pid, path, actions, attributes, argv, envp);
}

// Plain POSIX has no call that closes every descriptor in the child. This
// process's own are made close-on-exec as they are opened, and those it was
// handed were marked so at its start (close_inherited_on_exec).
void close_all_but_standard(posix_spawn_file_actions_t*) {}

// No handle on a process to poll: the caller probes the child instead.
UniqueFd open_exit_watch(pid_t) { return {}; }

// Once, where a loop up to the limit per start would cost every start.
void close_inherited_on_exec() noexcept {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  const int last = limit > 0 && limit < (1L << 20) ? static_cast<int>(limit) : (1 << 20);
  for (int fd = STDERR_FILENO + 1; fd < last; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    // A descriptor not open, or one that cannot be marked, is left as it is.
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace process
