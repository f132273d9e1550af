#include "vesk/delivery.hpp"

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
  // The sender is logged first: a reply must find it even when a poll hands
  // the message out the instant it lands.
  record_received(home, target, message.from);
  enqueue_message(home.inbox(target), message, deferred);
}

}  // namespace vesk
