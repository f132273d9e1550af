/*
 * Starts the guardian by running this same program again with guardian_argument and one end of a
 * socket pair as its descriptor 3. start_guardian makes the pair, prepare lists what the new
 * process keeps, spawn_guardian launches it and then waits for that first process to exit. Success
 * gives a link that owns the other end; a system call that fails gives a link without a socket and
 * the reason as text.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "harness/guardian/guardian.hpp"

namespace harness {

namespace {

// Where the guardian finds its end of the link.
constexpr int guardian_socket = 3;

std::string os_reason(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The two flags say which init calls succeeded, so that the destructor destroys just those when
// prepare returns halfway. A copy would destroy the same objects twice, hence no copying.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_made = false;
  bool attributes_made = false;
  SpawnParts() = default;
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
  ~SpawnParts() {
    if (actions_made) ::posix_spawn_file_actions_destroy(&actions);
    if (attributes_made) ::posix_spawnattr_destroy(&attributes);
  }
};

// /dev/null for stdin and stdout (a `| tee` waits for no copy of them),
// the link at a fixed descriptor, nothing else; a session of its own, so
// that whoever kills the suite's process group misses it; signals as new.
int prepare(SpawnParts& parts, int socket) {
  // The posix_spawn calls return their error number and do not set errno; zero is success. The
  // sigset calls further down do set errno, so that is what is returned for them.
  if (const int error = ::posix_spawn_file_actions_init(&parts.actions)) return error;
  parts.actions_made = true;
  if (const int error = ::posix_spawnattr_init(&parts.attributes)) return error;
  parts.attributes_made = true;
  posix_spawn_file_actions_t* actions = &parts.actions;
  if (const int error = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null",
                                                           O_RDONLY, 0)) {
    return error;
  }
  if (const int error = ::posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null",
                                                           O_WRONLY, 0)) {
    return error;
  }
  // The socket was made close-on-exec; its duplicate at descriptor 3 is not, so it outlives the
  // exec. This has to come before the closing of 4 and up, which may include the socket's own
  // number.
  if (const int error = ::posix_spawn_file_actions_adddup2(actions, socket, guardian_socket)) {
    return error;
  }
  if (const int error = ::posix_spawn_file_actions_addclosefrom_np(actions, guardian_socket + 1)) {
    return error;
  }
  sigset_t empty;
  sigset_t all;
  if (::sigemptyset(&empty) != 0 || ::sigfillset(&all) != 0) return errno;
  if (const int error = ::posix_spawnattr_setsigmask(&parts.attributes, &empty)) return error;
  if (const int error = ::posix_spawnattr_setsigdefault(&parts.attributes, &all)) return error;
  // Without these flags the session, mask and default actions set above would be ignored.
  return ::posix_spawnattr_setflags(&parts.attributes,
                                    POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
}

// Its first process forks the guardian and exits at once: waited for here,
// it leaves the guardian to init, out of the descendants the run ends.
std::string wait_first_process(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_reason("it could not be waited for", errno);
  }
  // waitpid without WUNTRACED reports only an exit or a death by signal, so past the next two
  // tests the status is a nonzero exit.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  return "it exited with status " + std::to_string(WEXITSTATUS(status));
}

std::string spawn_guardian(const process::Environment& environment, int socket) {
  SpawnParts parts;
  if (const int error = prepare(parts, socket)) return os_reason("it could not be prepared", error);
  // The child resolves this name before its exec, while it still runs this program's image, so it
  // leads to the same executable.
  std::string program = "/proc/self/exe";
  std::string argument(guardian_argument);
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  // envp points into these strings: they must stay unchanged until posix_spawn returns.
  std::vector<std::string> entries = environment.entries();
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, program.c_str(), &parts.actions, &parts.attributes,
                                      argv.data(), envp.data())) {
    return os_reason("it could not be started", error);
  }
  return wait_first_process(pid);
}

}  // namespace

GuardianStart start_guardian(const process::Environment& environment,
                             GuardianLink::Notice notice) {
  int sockets[2] = {-1, -1};
  // SOCK_SEQPACKET keeps message boundaries: one send arrives as one record.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
    return {std::make_unique<GuardianLink>(), os_reason("its socket could not be made", errno)};
  }
  // The suite's copy of the guardian's end is closed whether or not the start worked: while it
  // stayed open, a send after the guardian's death would not fail.
  std::string problem = spawn_guardian(environment, sockets[1]);
  ::close(sockets[1]);
  if (!problem.empty()) {
    ::close(sockets[0]);
    return {std::make_unique<GuardianLink>(), std::move(problem)};
  }
  return {std::make_unique<GuardianLink>(process::UniqueFd(sockets[0]), std::move(notice)), {}};
}

}  // namespace harness
