#include <signal.h>

#include <string>
#include <vector>

#include "vesk/commands.hpp"

int main(int argc, char** argv) {
  // A reader that goes away must show up as EPIPE from write(), so every
  // command reports lost output (exit 1) instead of dying silently.
  ::signal(SIGPIPE, SIG_IGN);
  return vesk::run_vesk(std::vector<std::string>(argv + 1, argv + argc));
}
