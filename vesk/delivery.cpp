#include "vesk/delivery.hpp"

#include "vesk/home_dir.hpp"
#include "vesk/inbox.hpp"
#include "vesk/listener.hpp"
#include "vesk/received_log.hpp"
#include "vesk/tool_error.hpp"

namespace vesk {

void require_registered(const Home& home, const std::string& target) {
  if (!is_registered(home, target)) {
    throw ToolError("NO_PERCH:" + target + "\nerror: no listener is set up as '" + target + "'",
                    exit_failure);
  }
}

void deliver_message(const Home& home, const std::string& target, const Message& message,
                     bool deferred) {
  require_registered(home, target);
  auto inbox = HomeDir::open(home.inbox(target));
  if (!inbox) {
    throw ToolError("error: listener '" + target + "' has no inbox", exit_failure);
  }
  // The message is written in full before its sender is logged, so a failed
  // write logs nothing; it becomes visible only after the log, so a reply
  // finds the sender even when a poll hands the message out the instant it
  // lands.
  StagedMessage staged(*inbox, message, deferred);
  record_received(home, target, message.from);
  staged.commit();
}

}  // namespace vesk
