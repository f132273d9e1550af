#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

#include "process/unique_handle_windows.hpp"
#include "process/wide_text_windows.hpp"

namespace process {

// What the Windows parts of the layer share: text in the system's wide form
// (wide_text_windows.hpp), and errors with the system's own message.

/// The system's message for the Win32 error `error` (FormatMessageW), in
/// UTF-8 and without its line end; "Windows error N" when the system has
/// none.
std::string system_message(DWORD error);

/// The std::error_code of a Win32 error; its message() is the system's.
std::error_code windows_error(DWORD error);

/// Throws std::system_error for the Win32 error `error`, with `what` as its
/// context and the system's message.
[[noreturn]] void throw_windows_error(DWORD error, const std::string& what);

/// Throws for GetLastError().
[[noreturn]] void throw_last_error(const std::string& what);

/// The path of this process's own program (GetModuleFileNameW, however
/// long). Throws std::system_error, with `what` as its context.
std::wstring own_program_path(const std::string& what);

/// A manual-reset event, not signalled. Throws when it cannot be made.
UniqueHandle make_event();

}  // namespace process
