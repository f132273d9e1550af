// The poll command: serve a listener's inbox on standard output.
#include <unistd.h>

#include "vesk/args.hpp"
#include "vesk/command_handlers.hpp"
#include "vesk/delivery.hpp"
#include "vesk/home.hpp"
#include "vesk/ids.hpp"
#include "vesk/listener.hpp"
#include "vesk/poll.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

int cmd_poll(const Arguments& args) {
  auto parsed =
      parse_command_args(args, {"vesk poll <id> [--setup] [--once]", 1, 1, {"--setup", "--once"}});
  const std::string id = checked_id(parsed.positional[0], "listener id");
  Home home = Home::from_environment();
  if (parsed.has("--setup")) {
    // Registered under this poll's own pid: the poll holds the listener.
    register_listener(home, id, static_cast<long long>(::getpid()));
    say("READY:" + id);
  } else {
    require_registered(home, id);
  }
  return run_poll(home, id, PollOptions{parsed.has("--once")});
}

}  // namespace vesk
