#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "process/errno_error.hpp"
#include "process/group.hpp"
#include "process/spawn_posix.hpp"

namespace process {
namespace {

#if !(defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)))
std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (*end == '\0' && end != entry->d_name && fd != own) fds.push_back(static_cast<int>(fd));
  }
  ::closedir(dir);
  return fds;
}
#endif

}  // namespace

void close_all_but_standard(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (const int error = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1)) {
    throw_errno(error, "posix_spawn_file_actions_addclosefrom_np");
  }
#else
  // The descriptors open now; one opened later by another thread is the
  // suite's own, and those are all close-on-exec.
  for (const int fd : open_descriptors()) {
    if (fd <= STDERR_FILENO) continue;
    if (const int error = ::posix_spawn_file_actions_addclose(actions, fd)) {
      throw_errno(error, "posix_spawn_file_actions_addclose");
    }
  }
#endif
}

// Every start closes what is above 2 in its child (close_all_but_standard).
void close_inherited_on_exec() noexcept {}

int pipe_close_on_exec(int fds[2]) noexcept { return ::pipe2(fds, O_CLOEXEC); }

// Every descriptor is made close-on-exec in one step: none is ever half made.
int spawn_child(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[],
                char* const envp[]) noexcept {
  return ::posix_spawn(pid, path, actions, attributes, argv, envp);
}

// The kernel's handle on the process, polled beside the pipes to see its exit.
// Kernels or sandboxes without pidfd_open get none; the caller probes instead.
UniqueFd open_exit_watch(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#endif
  (void)pid;
  return {};
}

}  // namespace process
