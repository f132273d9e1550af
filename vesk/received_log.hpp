#pragma once

#include <string>

#include "vesk/home.hpp"

namespace vesk {

/// Notes that listener `id` was sent a message by `from`: one line, the
/// sender id, appended to `veskery/<id>/received.log`. The log outlives the
/// message, so `reply` still finds the sender after a poll handed it out.
void record_received(const Home& home, const std::string& id, const std::string& from);

/// Whether listener `id` was ever sent a message by `from`.
bool has_received_from(const Home& home, const std::string& id, const std::string& from);

}  // namespace vesk
