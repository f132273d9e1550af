// The poll command.
#include <string>

#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/home.hpp"
#include "vesk/listener.hpp"
#include "vesk/poll.hpp"

namespace vesk {

int cmd_poll(const Arguments& args) {
  auto parsed =
      parse_command_args(args, {"vesk poll <id> [--setup] [--once]", 1, 1, {"--setup", "--once"}});
  const std::string id = checked_id(parsed.positional[0], "listener id");
  Home home = Home::from_environment();
  // PollOptions takes once before setup, the reverse of the synopsis. Both values are bools, so
  // swapping them would still compile and exchange the two options' effects.
  return run_poll(home, id, PollOptions{parsed.has("--once"), parsed.has("--setup")});
}

}  // namespace vesk
