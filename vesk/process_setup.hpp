#pragma once

// What the tool's process sets up before any command runs, and its command
// line as UTF-8 words.

#include <string>
#include <vector>

namespace vesk {

/// Readies the process for the commands and gives its arguments (without
/// the program's name) as UTF-8:
///  - a standard stream the tool was started without is taken by the null
///    device, so that output meant for it never lands in a file of the home
///    (standard output read-only, so writing to it still fails and is
///    reported);
///  - files and directories the tool makes are the user's alone, whatever
///    the caller's umask (POSIX: umask 077; Windows: see home_windows.cpp);
///  - a reader that goes away shows up as a write error (EPIPE), never as a
///    signal that ends the process silently, and a file size limit as EFBIG;
///  - on Windows the arguments are read as wide text and converted, and
///    standard streams carry bytes as they are (no line-end translation).
std::vector<std::string> prepare_process(int argc, char** argv);

}  // namespace vesk
