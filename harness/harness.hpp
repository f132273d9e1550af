#pragma once

#include <span>
#include <string_view>

#include "harness/case/case.hpp"
#include "harness/guardian/guardian.hpp"
#include "harness/run/explore_hook.hpp"

namespace harness {

/// Runs the cases of `table` that the command line selects and prints the
/// report on stdout. It is meant to be the whole life of its process, and
/// acts on that process as a whole:
/// - it makes the process the subreaper of its descendants, so that what a
///   tool leaves behind (a daemon, a double fork) stays below it to be
///   ended when its case ends;
/// - for the run's duration it takes SIGINT, SIGTERM, SIGHUP and SIGPIPE
///   (those not ignored when it was called), blocking them in every thread
///   (on Windows: Ctrl+C, Ctrl+Break, the console's closing, a logoff or
///   shutdown, as 130, 131, 129 and 143);
///   on one, it ends the run cleanly (cases ended, report files written) and
///   then ends the process by that signal, so the caller never sees it
///   return;
/// - when the run ends it kills every process still running below the
///   process, whatever started it;
/// - it checks that stdout took every byte (flushing it, and closing a copy
///   of its descriptor), so a report that was not written fails the run.
/// `argv[0]` is the program's own path; the rest are filter words and
/// options (on Windows read again in UTF-16 from the process's command line,
/// see command_line_words). Returns the process exit status: 0 when every
/// selected case passed (or none was selected), 101 when one failed or the
/// command line could not be accepted ("error: " and the reason on stderr,
/// before any case runs). `tool` is the path of the tool the cases run, given
/// to every case in its context, named by `--help` and checked before a run
/// (empty: the cases run no tool). `record_transcripts` false keeps no
/// transcript of the cases' tool runs (for a measurement of what recording
/// costs).
///
/// Before all that it starts the run's guardian (see guardian.hpp), which
/// clears up what the run was answerable for when the suite is killed
/// outright; the guardian is this program started again with an argument of
/// its own, which `run` recognises before anything else: a program that
/// runs the harness must call `run` first thing in its `main`, with its own
/// arguments (or give `no_guardian`).
int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool = {},
        bool record_transcripts = true);

/// The same with the guardian started by `start` (no_guardian: none), and
/// for a suite built with an expectations file: `expectations`, its path,
/// judges each case unless `--expectations` or NATIVE_VESK_EXPECTATIONS
/// says otherwise (empty: none; see harness/expect/). `explorer`, when
/// given, is what `-Z unstable-options --explore` runs instead of the cases.
int run(int argc, char** argv, std::span<const CaseDesc> table, std::string_view tool,
        bool record_transcripts, const GuardianStarter& start, std::string_view expectations = {},
        const Explorer& explorer = {});

}  // namespace harness
