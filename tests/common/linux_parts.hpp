#pragma once

// Whether this build has the units only Linux builds (the *_linux.cpp
// sources: /proc, the subreaper, pidfds, inotify). A POSIX-only build
// (NATIVE_VESK_POSIX_ONLY) ends what a case leaves through its process
// groups alone and lists no process: a test of what only those units can
// see skips there, saying so.
namespace test_common {

#if NATIVE_VESK_LINUX_PARTS
inline constexpr bool linux_parts = true;
#else
inline constexpr bool linux_parts = false;
#endif

/// The reason a test of what only the Linux units see gives when it skips.
inline constexpr const char* needs_linux_parts =
    "a POSIX-only build lists no process (no /proc, no subreaper): it ends what a case leaves "
    "through its process groups alone";

}  // namespace test_common
