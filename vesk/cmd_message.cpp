// Commands that send messages: deliver, send and reply.
#include "vesk/args.hpp"
#include "vesk/commands.hpp"
#include "vesk/console.hpp"
#include "vesk/errors.hpp"
#include "vesk/file_io.hpp"
#include "vesk/home.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
#include "vesk/message.hpp"

namespace vesk {

namespace {

// A sender that never reads its confirmation cannot tell a delivered
// message from a lost one, so it is told by the exit status.
void confirm_delivery(const std::string& line) {
  if (auto lost = try_say(line)) {
    throw unconfirmed_delivery("the confirmation could not be written to standard error", lost);
  }
}

// deliver and send differ only in their confirmation's wording of the hint
// and in send's --deferred.
int send_from_stdin(const Arguments& args, const ArgShape& shape, const std::string& hint) {
  auto parsed = parse_command_args(args, shape);
  const std::string target = checked_id(parsed.positional[0], "target id");
  if (auto from = parsed.at(1)) checked_id(*from, "sender id");
  Home home = Home::from_environment();
  const std::string from = resolve_own_id(home, parsed.at(1), hint);
  require_registered(home, target);
  Message message{from, read_stdin(max_body_size)};
  deliver_message(home, target, message, parsed.has("--deferred"));
  confirm_delivery("SENT:" + target);
  return exit_ok;
}

}  // namespace

int cmd_deliver(const Arguments& args) {
  return send_from_stdin(args, {"vesk deliver <target> [<from>]", 1, 2, {}},
                         "vesk deliver <target> <from>, or vesk send <to> <from>");
}

int cmd_send(const Arguments& args) {
  return send_from_stdin(args, {"vesk send <to> [<from>] [--deferred]", 1, 2, {"--deferred"}},
                         "vesk send <to> <from>");
}

int cmd_reply(const Arguments& args) {
  auto parsed = parse_command_args(args, {"vesk reply <target> [<my_id>]", 1, 2, {}});
  const std::string target = checked_id(parsed.positional[0], "target id");
  if (auto mine = parsed.at(1)) checked_id(*mine, "listener id");
  Home home = Home::from_environment();
  const std::string me = resolve_own_id(home, parsed.at(1), "vesk reply <target> <my_id>");
  if (!has_received_from(home, me, target)) {
    throw ToolError("NO_MESSAGES:" + target + "\nerror: '" + me +
                        "' has received no message from '" + target + "' to reply to",
                    exit_failure);
  }
  require_registered(home, target);
  Message message{me, read_stdin(max_body_size)};
  deliver_message(home, target, message, false);
  confirm_delivery("REPLIED:" + target);
  return exit_ok;
}

}  // namespace vesk
