#pragma once

#include <spawn.h>
#include <sys/types.h>

#include "process/unique_fd.hpp"

namespace process {

// What starting a child needs that POSIX leaves to each system; Linux's are
// in spawn_linux.cpp, the plain POSIX ones in spawn_portable.cpp.

/// Creates a pipe whose two ends are close-on-exec, so that no child
/// another thread starts inherits them: from the start on Linux; in two
/// steps where the system has no such call, never while spawn_child runs.
/// `pipe`'s answer (0, or -1 and errno).
int pipe_close_on_exec(int fds[2]) noexcept;

/// posix_spawn, once no descriptor of this process is half made (open and
/// not yet close-on-exec, see pipe_close_on_exec): the child is given a copy
/// of all of them. posix_spawn's answer.
int spawn_child(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[],
                char* const envp[]) noexcept;

/// Adds to `actions` the closing of every descriptor above 2 in the child;
/// nothing where the system has no such action (close_inherited_on_exec
/// stands in).
void close_all_but_standard(posix_spawn_file_actions_t* actions);

/// A descriptor that becomes readable when the child `pid` ends (a pidfd),
/// or an empty one where the system has none: the caller then probes.
UniqueFd open_exit_watch(pid_t pid);

}  // namespace process
