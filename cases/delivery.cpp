#include "cases/delivery.hpp"

#include <string>

#include "frame/checks.hpp"
#include "frame/sandbox_home.hpp"
#include "frame/tool_run.hpp"

namespace cases {

void check_delivery_to_listener(const DeliveryToListener& delivery) {
  const auto home = frame::make_home();
  const std::string target(delivery.target);
  frame::run_tool(frame::vesk_cmd(home).arg("setup").arg(target), delivery.setup_context);
  const auto out = frame::run_tool(frame::vesk_cmd(home)
                                       .arg("deliver")
                                       .arg(target)
                                       .arg(std::string(delivery.from))
                                       .input(std::string(delivery.body)),
                                   delivery.deliver_context);
  frame::check_exit(out, 0, delivery.exit_message);
  frame::check_contains(frame::stderr_text(out), "SENT:" + target, delivery.sent_message);
  frame::run_tool_cleanup(frame::vesk_cmd(home).arg("stop").arg(target));
}

}  // namespace cases
