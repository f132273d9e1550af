#pragma once

#include <string>

namespace vesk {

/// Writes `line` and a line feed to standard error at once: confirmations
/// ("READY:<id>", "SENT:<id>", ...) and errors all go there.
void say(const std::string& line);

}  // namespace vesk
