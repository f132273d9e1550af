#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "harness/guardian/guardian_link.hpp"
#include "process/environment.hpp"

namespace harness {

/// The argument that starts the suite's own program as a run's guardian
/// instead of a run (see run); no user gives it.
inline constexpr std::string_view guardian_argument = "--internal-run-guardian";

/// What starting a run's guardian came to.
struct GuardianStart {
  /// Never null; a link to no guardian when none runs.
  std::unique_ptr<GuardianLink> link;
  /// Why none runs when one should have (said once on stderr before the
  /// run); empty when one runs or none was asked for.
  std::string problem;
};

/// Starts a run's guardian, or gives why it cannot; `notice` is how the link
/// says later that the guardian has gone.
using GuardianStarter = std::function<GuardianStart(const process::Environment& environment,
                                                    GuardianLink::Notice notice)>;

/// Starts the guardian, this program again with `guardian_argument`, with
/// its stdin and stdout on the null device (a `| tee` waits for no copy of
/// them), the suite's stderr and its end of the link as the only things it
/// inherits; `environment` is the one it runs with. On Linux: from
/// /proc/self/exe, in a session of its own, the link's socket as descriptor
/// 3, started before any thread of the run and waited for until it has
/// left the suite's descendants (it forks once and its first process
/// exits), so that no end of the run kills it. On Windows: from the
/// program's own file (GetModuleFileNameW), in a process group of its own
/// (the console's Ctrl+C is the run's), the reading end of a pipe passed
/// alone through PROC_THREAD_ATTRIBUTE_HANDLE_LIST, its handle and the
/// suite's process id after the argument on its command line; in none of
/// the tools' jobs, and out of a job the suite runs in where that job lets
/// it break away (otherwise in it).
///
/// It lives until the suite's end of the link closes: after a clean end,
/// or when the suite lives on (it gave the guardian up), it exits at once;
/// otherwise (the suite was killed) it ends what the run was answerable
/// for, removes the recorded homes (names them, under `--keep-homes`) and
/// temporary report files, and writes one note on stderr, which a full
/// pipe never holds up for long. On Linux it ends every process group still
/// recorded and every process whose variables name a recorded home
/// (wherever it went), and a note that does not fit the pipe is dropped.
/// On Windows each tool's job ends with the suite; the guardian ends the
/// leader of each group still recorded, which it opened as the record
/// arrived, and waits at most process::end_bound for its note to be
/// written before it exits. On other POSIX systems it is this process
/// forked (started before any thread), in a session of its own, the suite's
/// child until the suite ends; it ends the recorded groups alone.
GuardianStart start_guardian(const process::Environment& environment,
                             GuardianLink::Notice notice);

/// Starts no guardian and says nothing (a program that runs the harness
/// inside a process of another kind, such as a test).
GuardianStart no_guardian(const process::Environment& environment, GuardianLink::Notice notice);

/// Whether `argv` starts the program as a guardian: its first argument is
/// `guardian_argument` (on Windows the link's handle and the suite's id
/// follow it).
bool is_guardian_call(int argc, char** argv);

/// The guardian's whole life (see start_guardian). On Linux its link is on
/// descriptor 3 and it returns the exit status of the process that was
/// started (the guardian itself goes on in a child of it); on Windows it
/// reads its link from its command line and ends its process itself.
/// Started by hand, with no link, it returns 2 at once.
int guardian_main();

}  // namespace harness
