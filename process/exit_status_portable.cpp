#include <csignal>
#include <utility>

#include "process/exit_status.hpp"

namespace process {

// POSIX names the signals but gives no call that spells them: the ones a
// tool's end shows, by the numbers this system gives them.
std::string signal_abbreviation(int signal) {
  static constexpr std::pair<int, const char*> names[] = {
      {SIGABRT, "ABRT"}, {SIGALRM, "ALRM"}, {SIGBUS, "BUS"},   {SIGCHLD, "CHLD"},
      {SIGCONT, "CONT"}, {SIGFPE, "FPE"},   {SIGHUP, "HUP"},   {SIGILL, "ILL"},
      {SIGINT, "INT"},   {SIGKILL, "KILL"}, {SIGPIPE, "PIPE"}, {SIGQUIT, "QUIT"},
      {SIGSEGV, "SEGV"}, {SIGSTOP, "STOP"}, {SIGTERM, "TERM"}, {SIGTSTP, "TSTP"},
      {SIGTTIN, "TTIN"}, {SIGTTOU, "TTOU"}, {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"},
      {SIGPROF, "PROF"}, {SIGSYS, "SYS"},   {SIGTRAP, "TRAP"}, {SIGURG, "URG"},
      {SIGVTALRM, "VTALRM"}, {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"}};
  for (const auto& [number, name] : names) {
    if (number == signal) return name;
  }
  return "";
}

}  // namespace process
