#pragma once

#include <string_view>

namespace harness {

/// The text `-h` / `--help` prints: how to call the suite and every option.
std::string_view usage_text();

}  // namespace harness
