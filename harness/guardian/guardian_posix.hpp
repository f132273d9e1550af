#pragma once

// The guardian's life on a POSIX system once it runs on its own
// (guardian_main_posix.cpp), and what it asks of the system it runs on
// (guardian_main_linux.cpp, guardian_start_portable.cpp).

#include <sys/types.h>

#include <functional>
#include <string>

namespace harness {

/// Follows the suite's records on the socket `link` until the suite's end
/// closes it. After a clean end, or when `suite_ended` says the suite lives
/// on, does nothing more; otherwise ends what the run was answerable for
/// (process::end_claimed, anywhere), removes what is left of it and writes
/// one note on stderr.
void guard(int link, const std::function<bool()>& suite_ended);

/// Writes `note` to stderr, a pipe, without waiting for a reader longer than
/// a moment: what does not fit is dropped. write(2)'s answer.
ssize_t write_to_pipe_at_once(const std::string& note);

}  // namespace harness
