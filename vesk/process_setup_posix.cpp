#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vesk/process_setup.hpp"

namespace vesk {

namespace {

// A standard descriptor the tool was started without would be handed to the
// first file it opens, and output meant for the terminal would land in a
// file of the home. Each is taken by /dev/null instead; standard output is
// opened read-only, so writing to it still fails and is reported.
void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int flags = fd == STDERR_FILENO ? O_WRONLY : O_RDONLY;
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

std::vector<std::string> prepare_process(int argc, char** argv) {
  hold_standard_descriptors();
  // Messages, records and logs are the user's alone, whatever umask the
  // caller left: every directory is made 0700 and every file 0600.
  ::umask(077);
  // A reader that goes away must show up as EPIPE from write(), so every
  // command reports lost output (exit 1) instead of dying silently; a file
  // size limit must show up as EFBIG, so a cut-short append is taken back.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vesk
