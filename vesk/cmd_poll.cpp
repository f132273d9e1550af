// The poll command: serve a listener's inbox on standard output.
#include "vesk/args.hpp"
#include "vesk/command_handlers.hpp"
#include "vesk/home.hpp"
#include "vesk/ids.hpp"
#include "vesk/poll.hpp"

namespace vesk {

int cmd_poll(const Arguments& args) {
  auto parsed =
      parse_command_args(args, {"vesk poll <id> [--setup] [--once]", 1, 1, {"--setup", "--once"}});
  const std::string id = checked_id(parsed.positional[0], "listener id");
  Home home = Home::from_environment();
  return run_poll(home, id, PollOptions{parsed.has("--once"), parsed.has("--setup")});
}

}  // namespace vesk
