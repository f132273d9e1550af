#pragma once

#include <string>
#include <string_view>

#include "harness/text.hpp"

namespace frame {

/// Decodes bytes as UTF-8, replacing each maximal subpart of an ill-formed
/// sequence with U+FFFD; valid text comes out unchanged. The harness's one
/// decoder, so a case sees a tool's bytes as every report shows them.
using harness::utf8_lossy;

/// True when `bytes` is well-formed UTF-8.
using harness::is_valid_utf8;

/// `text` in double quotes, with '"' and '\\' escaped and control characters
/// written as escapes (\n, \r, \t, \u{1b}, ...), for failure messages that
/// show captured output quoted.
using harness::quoted;

/// `message` with its first "{}" replaced by `fill` (unchanged when it holds
/// no "{}").
std::string fill_braces(std::string_view message, std::string_view fill);

}  // namespace frame
