#pragma once

#include <string>

#include "vesk/home.hpp"
#include "vesk/message.hpp"

namespace vesk {

/// Throws a `ToolError` "NO_PERCH:<target>" with exit code 1 unless listener
/// `target` is registered.
void require_registered(const Home& home, const std::string& target);

/// Queues `message` for the registered listener `target` and notes its sender
/// in the target's received log: the message is first written in full under
/// a temporary name, then the sender logged, then the message made visible.
/// When any step fails nothing is queued, and the sender is logged only when
/// the message was written. A deferred message does not wake a waiting poll;
/// it is handed out with the next batch. Throws "NO_PERCH:<target>" (exit 1)
/// when the target is not registered.
void deliver_message(const Home& home, const std::string& target, const Message& message,
                     bool deferred);

}  // namespace vesk
