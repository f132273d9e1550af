#pragma once

// Whether this build has the units only Linux builds (the *_linux.cpp
// sources: /proc, the subreaper, pidfds, inotify). A POSIX-only build
// (NATIVE_VESK_POSIX_ONLY) ends what a case leaves through its process
// groups alone and lists no process: a test of what only those units can
// see skips there, saying so.
namespace test_common {

#if NATIVE_VESK_LINUX_UNITS
inline constexpr bool linux_units = true;
#else
inline constexpr bool linux_units = false;
#endif

/// The reason a test of what only the Linux units see gives when it skips.
inline constexpr const char* needs_linux_units =
    "a POSIX-only build lists no process (no /proc, no subreaper): it ends what a case leaves "
    "through its process groups alone";

/// The same, for a test of the moment a background tool's end is seen.
inline constexpr const char* no_exit_watch =
    "a POSIX-only build has no handle on a process (no pidfd) to see a background tool's end "
    "as it comes: the end is stamped when the case looks";

}  // namespace test_common
