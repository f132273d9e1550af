#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "harness/guardian_link.hpp"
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

/// Starts the guardian: on Linux this program again (/proc/self/exe) with
/// `guardian_argument`, in a session of its own, with /dev/null for stdin
/// and stdout, the suite's stderr, the link's socket and no other
/// descriptor, started before any thread of the run and waited for until it
/// has left the suite's descendants (it forks once and its first process
/// exits), so that no end of the run kills it. It lives until the suite's
/// end of the link closes: after a clean end, or when the suite lives on
/// (it gave the guardian up), it exits at once; otherwise (the suite was
/// killed) it ends every process group still recorded and
/// every process whose variables name a recorded home (wherever it went),
/// removes the recorded homes (names them, under `--keep-homes`) and
/// temporary report files, and writes one note on stderr, dropped rather
/// than waited for when stderr is a pipe that is full. `environment` is
/// the one it runs with. On Windows, where each tool's job ends with the
/// suite, none is started and no problem is given.
GuardianStart start_guardian(const process::Environment& environment,
                             GuardianLink::Notice notice);

/// Starts no guardian and says nothing (a program that runs the harness
/// inside a process of another kind, such as a test).
GuardianStart no_guardian(const process::Environment& environment, GuardianLink::Notice notice);

/// Whether `argv` starts the program as a guardian.
bool is_guardian_call(int argc, char** argv);

/// The guardian's whole life, its link on descriptor 3; returns the exit
/// status of the process that was started (the guardian itself goes on in
/// a child of it).
int guardian_main();

}  // namespace harness
