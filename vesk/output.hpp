#pragma once

#include <string_view>

namespace vesk {

/// Writes all of `text` to standard output. Throws `ToolError` (exit 1)
/// naming the system's error when it cannot be written in full (a closed
/// reader, a full device, a closed descriptor), so output that was lost is
/// never reported as success.
void write_stdout(std::string_view text);

}  // namespace vesk
