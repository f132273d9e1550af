#pragma once

#include "process/system_windows.hpp"
#include "process/wide_text_windows.hpp"

namespace harness {

/// The Windows parts of the harness take UTF-8 at their seams (paths and
/// messages in std::string) and speak UTF-16 to the system, through the
/// conversions of the process layer: what the other form cannot hold
/// becomes U+FFFD, never an error.
using process::exact_utf8;
using process::to_utf8;
using process::to_wide;

/// The system's message for a Windows error (as GetLastError gives it), in
/// UTF-8, without its final line break.
using process::system_message;

}  // namespace harness
