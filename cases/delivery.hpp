#pragma once

#include <string_view>

namespace cases {

/// A delivery from an unregistered sender to a listener that the case
/// registers first: the values and messages of one such case.
struct DeliveryToListener {
  std::string_view target;
  std::string_view from;
  std::string_view body;
  std::string_view setup_context;
  std::string_view deliver_context;
  std::string_view exit_message;
  /// Shown when "SENT:<target>" is missing from the delivery's stderr.
  std::string_view sent_message;
};

/// Registers the target, delivers the body to it, requires exit 0 and
/// "SENT:<target>" on stderr, then stops the target in a clean-up run.
void check_delivery_to_listener(const DeliveryToListener& delivery);

}  // namespace cases
